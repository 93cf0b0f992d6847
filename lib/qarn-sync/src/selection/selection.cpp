// The per-device selection and recordings mode, as `sync_state` keeps them.
#include "qarn_sync/outbox.hpp"
#include "qarn_sync/selection.hpp"
#include "selection/category_keys.hpp"

namespace qarn_sync::selection {
namespace {

bool& flag(Selection& selection, SyncCategory category) {
  switch (category) {
    case SyncCategory::Voiceprints: return selection.voiceprints;
    case SyncCategory::Settings: return selection.settings;
    case SyncCategory::History: return selection.history;
    default: return selection.recordings;
  }
}

}  // namespace

Result<Selection> load_in(qarn_core::Conn& conn) {
  Selection selection;
  for (auto category : kSelectable) {
    const auto value = QARN_TRY(outbox::state_get(conn, category_key(keys::kSelectPrefix, category)));
    if (value) flag(selection, category) = *value == "1";
  }
  return selection;
}

Result<Selection> load(const qarn_core::Db& db) {
  return db.with_conn([](qarn_core::Conn& conn) { return load_in(conn); });
}

Result<void> set(const qarn_core::Db& db, const Selection& selection) {
  auto saved = db.with_tx([&](qarn_core::Conn& conn) -> Result<void> {
    for (auto category : kSelectable) {
      const bool on = selection.has(category);
      QARN_CHECK(outbox::state_set(conn, category_key(keys::kSelectPrefix, category), on ? "1" : "0"));
      if (!on) continue;
      const auto note_key = category_key(keys::kSkippedPrefix, category);
      const auto note = QARN_TRY(outbox::state_get(conn, note_key));
      if (!note) continue;
      const auto rewind = QARN_TRY(outbox::state_get(conn, keys::kRewindTo));
      QARN_CHECK(outbox::state_set(conn, keys::kRewindTo, rewind ? earlier(*rewind, *note) : *note));
      QARN_CHECK(outbox::state_delete(conn, note_key));
    }
    return {};
  });
  return saved;
}

Result<RecordingsMode> recordings_mode(const qarn_core::Db& db) {
  const auto value = QARN_TRY(
      db.with_conn([](qarn_core::Conn& conn) { return outbox::state_get(conn, keys::kRecordingsMode); }));
  if (value == as_str(RecordingsMode::Auto)) return RecordingsMode::Auto;
  if (value == as_str(RecordingsMode::OnDemand)) return RecordingsMode::OnDemand;
  return RecordingsMode::Off;
}

Result<void> set_recordings_mode(const qarn_core::Db& db, RecordingsMode mode) {
  return db.with_conn(
      [&](qarn_core::Conn& conn) { return outbox::state_set(conn, keys::kRecordingsMode, as_str(mode)); });
}

}  // namespace qarn_sync::selection
