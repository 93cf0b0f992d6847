// What this device syncs, and where its pull must read again. The meeting
// library always syncs; voiceprints, device-free settings, history and
// recordings can each be switched off on one device. A category that is off
// is held both ways: its local ops stay unpushed and the pull skips its
// incoming ops. Since the pull position moves on past what it skipped, notes
// say where skipping began, and selecting the category again (or this build
// knowing more kinds) moves the position back so that part of the log is
// read again.
//
// Pull positions are text: a decimal relay sequence number or, for the sync
// folder, a JSON object of one number per key; "0" is the start of a log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qarn_core/db/db.hpp"
#include "qarn_sync/entity_kind.hpp"
#include "qarn_sync/error.hpp"

namespace qarn_sync {

// In this order; every kind belongs to exactly one.
enum class SyncCategory : std::uint8_t { Core, Voiceprints, Settings, History, Recordings };

// The name used in the "select:" and "skipped_from:" keys.
std::string_view as_str(SyncCategory category);
SyncCategory category_of(EntityKind kind);

// The selectable categories; Core always syncs.
struct Selection {
  bool voiceprints = true;
  bool settings = true;
  bool history = true;
  bool recordings = false;

  bool has(SyncCategory category) const;

  // The front end's form: an object of the four booleans under their
  // category names, in this order.
  std::string json() const;
  // That object (all four keys, each once, other keys ignored) or an array
  // of the four booleans in the same order; otherwise why not.
  static qarn_support::Result<Selection, std::string> read(std::string_view json_text);

  friend bool operator==(const Selection&, const Selection&) = default;
};

// How recordings made on other devices come to this one.
enum class RecordingsMode : std::uint8_t { Off, OnDemand, Auto };

// "off", "on_demand" or "auto".
std::string_view as_str(RecordingsMode mode);
// The mode's name as a JSON string.
std::string recordings_mode_json(RecordingsMode mode);
// That string, or an object whose one member is named after the mode (its
// value null); otherwise why not.
qarn_support::Result<RecordingsMode, std::string> read_recordings_mode(std::string_view json_text);

namespace selection {

inline constexpr std::string_view kStart = "0";

// `sync_state` keys of this module.
namespace keys {
inline constexpr std::string_view kRecordingsMode = "recordings_mode";
inline constexpr std::string_view kPullAfter = "pull_after";
inline constexpr std::string_view kRewindTo = "rewind_to";
inline constexpr std::string_view kKindsVersion = "kinds_version";
inline constexpr std::string_view kSkippedUnknown = "skipped_from:unknown";
inline constexpr std::string_view kSelectPrefix = "select:";
inline constexpr std::string_view kSkippedPrefix = "skipped_from:";
inline constexpr std::string_view kPiecePrefix = "piece_from:";
}  // namespace keys

// A missing key reads as its default; only "1" is on.
Result<Selection> load(const qarn_core::Db& db);
Result<Selection> load_in(qarn_core::Conn& conn);
// Saves the selection; every selected category with a skip note has the
// pull read again from there. One transaction.
Result<void> set(const qarn_core::Db& db, const Selection& selection);

// The names of the held kinds as a compact JSON array, in kind order.
std::string held_kinds_json(const Selection& selection);

// The earlier of two positions: the smaller number, or for two objects the
// smaller value of every key both hold. Positions that cannot be compared
// give "0", so bad state only makes the pull read again.
std::string earlier(std::string_view a, std::string_view b);

// Notes where the log must be read again after the known kinds or the
// selection grew; true when it noted something.
Result<bool> catch_up_in(qarn_core::Conn& conn, const Selection& selection);
// The position to pull after, moved back to a noted rewind.
Result<std::string> cursor_for_pull_in(qarn_core::Conn& conn);
// The first op of a category that is off was skipped at `position`; the
// first note stands.
Result<void> skipped_in(qarn_core::Conn& conn, SyncCategory category, std::string_view position);
// The first piece of an op sent in pieces arrived at `position`.
Result<void> first_piece_in(qarn_core::Conn& conn, std::string_view op_id, std::string_view position);
// The position of the op's first piece, forgotten as it is read.
Result<std::optional<std::string>> take_first_piece_in(qarn_core::Conn& conn, std::string_view op_id);
// Forgets the pull position, every note and every received piece, for a
// log that changed, and the settings history with them. The selection, the recordings mode and the kinds version
// stay.
Result<void> forget_cursor_in(qarn_core::Conn& conn);

Result<RecordingsMode> recordings_mode(const qarn_core::Db& db);
Result<void> set_recordings_mode(const qarn_core::Db& db, RecordingsMode mode);

}  // namespace selection
}  // namespace qarn_sync
