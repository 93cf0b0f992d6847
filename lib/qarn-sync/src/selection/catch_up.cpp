// Where the pull starts: the stored position, moved back when a category was
// selected again or this build knows kinds the log was read without, and the
// notes that say how far back. The pull calls these inside its own
// transactions.
#include "kinds_version.hpp"
#include "qarn_sync/outbox.hpp"
#include "qarn_sync/selection.hpp"
#include "qarn_sync/settings_sync.hpp"
#include "selection/category_keys.hpp"

namespace qarn_sync::selection {
namespace {

// The earliest of the positions added.
class Earliest {
 public:
  void add(std::string_view position) { value_ = value_ ? earlier(*value_, position) : std::string(position); }
  const std::optional<std::string>& value() const { return value_; }

 private:
  std::optional<std::string> value_;
};

// Moves the stored rewind back to `position`, or stores it.
Result<void> rewind_to(qarn_core::Conn& conn, std::string_view position) {
  const auto stored = QARN_TRY(outbox::state_get(conn, keys::kRewindTo));
  return outbox::state_set(conn, keys::kRewindTo, stored ? earlier(*stored, position) : std::string(position));
}

Result<void> note_first(qarn_core::Conn& conn, const std::string& key, std::string_view position) {
  QARN_CHECK(conn.execute("INSERT INTO sync_state (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO NOTHING",
                          {key, position}));
  return {};
}

}  // namespace

Result<bool> catch_up_in(qarn_core::Conn& conn, const Selection& selection) {
  Earliest earliest;
  const auto stored = QARN_TRY(outbox::state_get(conn, keys::kKindsVersion));
  const auto known = stored ? parse_kinds_version(*stored) : std::nullopt;
  if (!known || *known < outbox::kKindsVersion) {
    // A log read by a build of kinds version 1 skipped only the kinds it did
    // not know, from its note on; one read by an unknown build is read whole.
    if (known == 1u) {
      const auto note = QARN_TRY(outbox::state_get(conn, keys::kSkippedUnknown));
      if (note) earliest.add(*note);
    } else {
      earliest.add(kStart);
    }
    QARN_CHECK(outbox::state_delete(conn, keys::kSkippedUnknown));
    QARN_CHECK(outbox::state_set(conn, keys::kKindsVersion, std::to_string(outbox::kKindsVersion)));
  }
  for (auto category : kSelectable) {
    if (!selection.has(category)) continue;
    const auto key = category_key(keys::kSkippedPrefix, category);
    const auto note = QARN_TRY(outbox::state_get(conn, key));
    if (!note) continue;
    earliest.add(*note);
    QARN_CHECK(outbox::state_delete(conn, key));
  }
  if (!earliest.value()) return false;
  QARN_CHECK(rewind_to(conn, *earliest.value()));
  return true;
}

Result<std::string> cursor_for_pull_in(qarn_core::Conn& conn) {
  auto position = QARN_TRY(outbox::state_get(conn, keys::kPullAfter));
  if (!position || position->empty()) position = std::string(kStart);
  const auto rewind = QARN_TRY(outbox::state_get(conn, keys::kRewindTo));
  if (!rewind) return std::move(*position);
  auto moved = earlier(*position, *rewind);
  QARN_CHECK(outbox::state_set(conn, keys::kPullAfter, moved));
  QARN_CHECK(outbox::state_delete(conn, keys::kRewindTo));
  return moved;
}

Result<void> skipped_in(qarn_core::Conn& conn, SyncCategory category, std::string_view position) {
  return note_first(conn, category_key(keys::kSkippedPrefix, category), position);
}

Result<void> first_piece_in(qarn_core::Conn& conn, std::string_view op_id, std::string_view position) {
  return note_first(conn, std::string(keys::kPiecePrefix) + std::string(op_id), position);
}

Result<std::optional<std::string>> take_first_piece_in(qarn_core::Conn& conn, std::string_view op_id) {
  const auto key = std::string(keys::kPiecePrefix) + std::string(op_id);
  auto position = QARN_TRY(outbox::state_get(conn, key));
  if (position) QARN_CHECK(outbox::state_delete(conn, key));
  return position;
}

Result<void> forget_cursor_in(qarn_core::Conn& conn) {
  // A log read again from the start brings the settings anew: the device
  // starts over as one that never exchanged them.
  QARN_CHECK(settings_sync::forget_history_in(conn));
  // The prefixes are compared as they are: "_" would be a wildcard of LIKE.
  QARN_CHECK(conn.execute(
      "DELETE FROM sync_state WHERE key = ?1 OR substr(key, 1, length(?2)) = ?2 "
      "OR substr(key, 1, length(?3)) = ?3 OR key = ?4",
      {keys::kPullAfter, keys::kSkippedPrefix, keys::kPiecePrefix, keys::kRewindTo}));
  QARN_CHECK(conn.execute("DELETE FROM sync_fragments"));
  return {};
}

}  // namespace qarn_sync::selection
