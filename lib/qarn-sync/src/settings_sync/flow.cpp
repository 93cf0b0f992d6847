// Moving the device-free settings between the app and the sync log:
// publishing the app's edits into the `device_free_settings` row, delivering
// bodies from other devices to the app, and the sync_state keys that
// remember what the app last saw and what still waits for it.
#include "qarn_core/time/clock.hpp"
#include "qarn_log/log.hpp"
#include "qarn_sync/outbox.hpp"
#include "qarn_sync/settings_sync.hpp"

namespace qarn_sync::settings_sync {
namespace flow_detail {

constexpr std::string_view kLogTarget = "qarn_sync::settings_sync";

std::optional<Json> parse(std::string_view text) {
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

State state_of(const std::optional<Json>& body) { return body ? State::from_body(*body) : State{}; }

Result<bool> publish_with(qarn_core::Conn& conn, const Json& current, const std::vector<std::string>& replaced,
                          const std::optional<Json>& pending) {
  const State view = QARN_TRY(load_view(conn));
  const auto base = QARN_TRY(json_state(conn, keys::kBase));
  State st = absorb(view, base, current, replaced);
  if (pending) st = join(st, State::from_body(*pending));

  QARN_CHECK(outbox::state_set(conn, keys::kBase, canonical(current)));
  QARN_CHECK(save_view(conn, st));
  QARN_CHECK(outbox::state_delete(conn, keys::kPending));

  const auto row = QARN_TRY(stored(conn));
  if (!row && st.empty()) return false;
  const Json body = st.to_body();
  if (row && *row == body) return false;
  const std::string text = canonical(body);
  // An update, else an insert, rather than one upsert: the upsert's own
  // conflict rule would override the change trigger's INSERT OR REPLACE of
  // an entity that is already marked, and fail.
  const std::int64_t now = qarn_core::now_ms();
  const auto updated = QARN_TRY(
      conn.execute("UPDATE device_free_settings SET body = ?2, updated_at = ?3 WHERE id = ?1", {kRowId, text, now}));
  if (updated == 0)
    QARN_CHECK(conn.execute("INSERT INTO device_free_settings (id, body, updated_at) VALUES (?1, ?2, ?3)",
                            {kRowId, text, now}));
  // Without a remote body folded in, the app already holds all of it.
  if (!pending) QARN_CHECK(outbox::state_set(conn, keys::kMerged, text));
  return true;
}

struct Merging {
  State merged;
  Json arrived;
};

Result<std::optional<Merging>> merge_arrived(qarn_core::Conn& conn, const Json& current,
                                             const std::vector<std::string>& replaced) {
  auto arrived = QARN_TRY(arrived_in(conn));
  if (!arrived) return std::optional<Merging>{};
  const State view = QARN_TRY(load_view(conn));
  const auto base = QARN_TRY(json_state(conn, keys::kBase));
  const State local = absorb(view, base, current, replaced);
  QARN_CHECK(outbox::state_set(conn, keys::kBase, canonical(current)));
  State merged = join(local, State::from_body(*arrived));
  QARN_CHECK(save_view(conn, merged));
  return std::optional<Merging>(Merging{std::move(merged), std::move(*arrived)});
}

}  // namespace flow_detail

Result<std::optional<Json>> json_state(qarn_core::Conn& conn, std::string_view key) {
  auto text = QARN_TRY(outbox::state_get(conn, key));
  if (!text) return std::optional<Json>{};
  return flow_detail::parse(*text);
}

Result<std::optional<Json>> stored(qarn_core::Conn& conn) {
  auto text = QARN_TRY(conn.query_opt_text("SELECT body FROM device_free_settings WHERE id = ?1", {kRowId}));
  if (!text) return std::optional<Json>{};
  return flow_detail::parse(*text);
}

Result<State> load_view(qarn_core::Conn& conn) {
  auto body = QARN_TRY(json_state(conn, keys::kState));
  return flow_detail::state_of(body);
}

Result<void> save_view(qarn_core::Conn& conn, const State& state) {
  return outbox::state_set(conn, keys::kState, canonical(state.to_body()));
}

Result<std::optional<Json>> arrived_in(qarn_core::Conn& conn) {
  auto row = QARN_TRY(stored(conn));
  auto stale = QARN_TRY(json_state(conn, keys::kStale));
  if (stale) return std::optional<Json>(join(State::from_body(*stale), flow_detail::state_of(row)).to_body());
  if (!row) return std::optional<Json>{};
  auto merged = QARN_TRY(json_state(conn, keys::kMerged));
  if (merged && *merged == *row) return std::optional<Json>{};
  return row;
}

Result<std::optional<Json>> incoming(const qarn_core::Db& db) {
  return db.with_conn([](qarn_core::Conn& conn) { return arrived_in(conn); });
}

Result<void> keep_stale_in(qarn_core::Conn& conn, const Json& snapshot) {
  const Json* rows = nullptr;
  if (snapshot.is_object() && snapshot.contains("tables") && snapshot["tables"].is_object() &&
      snapshot["tables"].contains("device_free_settings"))
    rows = &snapshot["tables"]["device_free_settings"];
  if (rows == nullptr || !rows->is_array()) return {};
  auto row = std::find_if(rows->begin(), rows->end(), [](const Json& r) {
    return r.is_object() && r.contains("id") && r["id"] == kRowId;
  });
  if (row == rows->end() || !row->contains("body")) return {};
  const Json& raw = (*row)["body"];
  std::optional<Json> body;
  if (raw.is_object()) body = raw;
  if (raw.is_string()) body = flow_detail::parse(raw.get<std::string>());
  if (!body) return {};

  const State remote = State::from_body(*body);
  const auto row_body = QARN_TRY(stored(conn));
  const State current = flow_detail::state_of(row_body);
  // A body whose every part the row already holds or outvotes brings nothing.
  if (join(remote, current).to_body() == current.to_body()) return {};
  const auto stale = QARN_TRY(json_state(conn, keys::kStale));
  const State kept = flow_detail::state_of(stale);
  return outbox::state_set(conn, keys::kStale, canonical(join(kept, remote).to_body()));
}

Result<void> forget_history_in(qarn_core::Conn& conn) {
  QARN_CHECK(conn.execute("DELETE FROM sync_state WHERE key IN (?1, ?2, ?3, ?4, ?5)",
                          {keys::kState, keys::kBase, keys::kPending, keys::kMerged, keys::kStale}));
  // The row goes quietly: its deletion is no change of the user's to push.
  const bool applying =
      QARN_TRY(conn.query_int64("SELECT EXISTS (SELECT 1 FROM sync_state WHERE key = 'applying')")) != 0;
  if (!applying) QARN_CHECK(conn.execute("INSERT INTO sync_state (key, value) VALUES ('applying', '1')"));
  QARN_CHECK(conn.execute("DELETE FROM device_free_settings WHERE id = ?1", {kRowId}));
  if (!applying) QARN_CHECK(conn.execute("DELETE FROM sync_state WHERE key = 'applying'"));
  for (std::string_view table : {"entity_versions", "sync_dirty"}) {
    QARN_CHECK(conn.execute(
        std::string("DELETE FROM ") + std::string(table) +
            " WHERE entity = 'device_free_settings' AND entity_id = ?1",
        {kRowId}));
  }
  QARN_CHECK(conn.execute(
      "DELETE FROM sync_outbox WHERE sent = 0 AND entity = 'device_free_settings' AND entity_id = ?1", {kRowId}));
  return {};
}

Result<bool> publish_current(const qarn_core::Db& db, SettingsSink& sink) {
  auto current = sink.current();
  if (!current) return false;  // the app's files do not read: nothing to publish
  auto replaced = sink.take_replaced();
  auto outcome = [&]() -> Result<bool> {
    auto pending = QARN_TRY(incoming(db));
    return db.with_tx([&](qarn_core::Conn& conn) -> Result<bool> {
      return flow_detail::publish_with(conn, *current, replaced, pending);
    });
  }();
  if (!outcome && !replaced.empty()) sink.give_back_replaced(replaced);
  return outcome;
}

Result<void> deliver(const qarn_core::Db& db, SettingsSink& sink) {
  auto waiting = QARN_TRY(incoming(db));
  if (!waiting) return {};
  auto current = sink.current();
  if (!current) return {};
  auto replaced = sink.take_replaced();

  auto merging = db.with_tx([&](qarn_core::Conn& conn) -> Result<std::optional<flow_detail::Merging>> {
    return flow_detail::merge_arrived(conn, *current, replaced);
  });
  if (!merging || !*merging) {
    if (!replaced.empty()) sink.give_back_replaced(replaced);
    if (!merging) return std::unexpected(std::move(merging.error()));
    return {};
  }

  const Json values = (*merging)->merged.values();
  auto taken = sink.merge(values);
  if (!taken) qarn_log::warn(flow_detail::kLogTarget, "sync: settings from another device were not merged yet: {}",
                             taken.error());
  auto after = sink.current();
  const Json& arrived = (*merging)->arrived;
  return db.with_tx([&](qarn_core::Conn& conn) -> Result<void> {
    if (after) QARN_CHECK(outbox::state_set(conn, keys::kBase, canonical(*after)));
    if (taken) {
      QARN_CHECK(outbox::state_delete(conn, keys::kStale));
      QARN_CHECK(outbox::state_set(conn, keys::kMerged, canonical(arrived)));
    }
    return {};
  });
}

}  // namespace qarn_sync::settings_sync
