// The kinds of synced entity: groups of library rows that travel together as
// one op (one meeting row, a meeting's whole transcript, one person, a
// meeting's speakers with the identities they point to, ...), the tables
// each kind covers and the shape of its entity ids. The names travel and are
// stored; the order is used by the kinds version and the per-device
// selection, so a new kind only ever goes at the end.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "qarn_core/library/ulid.hpp"
#include "qarn_sync/error.hpp"

namespace qarn_sync {

enum class EntityKind : std::uint8_t {
  Meeting,
  Transcript,
  MeetingSpeakers,
  Person,
  PersonFact,
  FollowUp,
  Collection,
  HandoffJob,
  AgentRun,
  AgentAction,
  UpcomingMeetings,
  IdentityChange,
  SpeakerEvidence,
  MeetingBrief,
  Question,
  MeetingImport,
  FollowUpOwnerName,
  Dictation,
  DictationMarks,
  MeetingMark,
  VoiceSample,
  MeetingVoice,
  DeviceFreeSettings,
  Tracks,
};

inline constexpr std::size_t kEntityKindCount = 24;

// One table of a kind.
struct TableSpec {
  std::string_view table;
  std::string_view key;                      // the column holding the entity id
  std::string_view order;                    // ORDER BY list of the snapshot query, as SQL
  std::span<const std::string_view> sealed;  // columns holding sealed bytes
  bool many = false;                         // may an entity have several rows here
};

// Every kind in kind order.
const std::array<EntityKind, kEntityKindCount>& all_entity_kinds();

// The kind's name as it travels: "meeting", "transcript", ...
std::string_view as_str(EntityKind kind);
// The kind named exactly `name` (case matters), or none.
std::optional<EntityKind> entity_kind_from_name(std::string_view name);
// The kind's tables, in the order a snapshot visits them.
std::span<const TableSpec> tables_of(EntityKind kind);

// Protocol "an op for {kind} carries an id of the wrong shape" unless `id`
// fits the kind: a collection's ULID or short name ([0-9a-z_], 1 to 64
// bytes), an upcoming-meetings supplier of 1 to 200 characters, "settings"
// for the device-free settings, a ULID for every other kind.
Result<void> check_id(EntityKind kind, std::string_view id);

// A ULID in sync is the library's: 26 Crockford base-32 characters of either
// case, the first "0" to "7". The recordings transfer and the recording
// commands use it too.
using qarn_core::is_ulid;

}  // namespace qarn_sync
