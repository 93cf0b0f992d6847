// The person's side of setting requests: approving or declining one pending
// request, and the two page commands. Listing runs on the blocking pool;
// answering runs on a thread of its own, since an approval applies the change
// through command bodies that use the pool themselves.
#include <nlohmann/json.hpp>

#include "agent_settings/off_pool.hpp"
#include "corvane/agent_settings/agent_settings.hpp"
#include "corvane/agent_settings/apply.hpp"
#include "corvane/bridge/blocking.hpp"
#include "corvane/shell/backend_start.hpp"
#include "corvane/shell/state.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_support/text.hpp"

namespace corvane::agent_settings {
namespace {

namespace registry = qarn_mcp::settings_registry;
using commands::Call;
using commands::Reply;

std::string json_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Claims a pending request for applying, unless it moved or expired.
Answered<bool> approve_pending(const qarn_core::Db& db, std::string_view id, std::int64_t now) {
  auto changed = db.with_conn([&](qarn_core::Conn& conn) {
    return conn.execute(
        "UPDATE setting_requests SET state = 'approved', decided_at = ?2, note = NULL "
        "WHERE id = ?1 AND state = 'pending' AND expires_at >= ?2",
        {id, now});
  });
  if (!changed) return std::unexpected(db_err(changed.error()));
  return *changed > 0;
}

// Checks a claimed request again and applies it; the request ends applied or
// failed.
Answered<void> apply_claimed(const qarn_core::Db& db, const Row& row,
                             const qarn_support::Result<registry::Parsed, std::string>& parsed, std::int64_t now,
                             const Applier& apply_change, const Lookup& lookup) {
  if (!parsed) return finish(db, row.id, kFailed, now, parsed.error());
  if (!still_as_pinned(row, parsed->change, lookup)) return finish(db, row.id, kFailed, now, kTemplateChanged);
  auto made = apply_change(parsed->change);
  if (!made) return finish(db, row.id, kFailed, now, made.error());
  return finish(db, row.id, kApplied, now, applied_note(parsed->change));
}

Answered<SettingRequestView> moved_then_after(const qarn_core::Db& db, std::string_view id,
                                              const Answered<bool>& moved, const Lookup& lookup) {
  if (!moved) return std::unexpected(moved.error());
  if (!*moved) return std::unexpected(std::string(kNoLongerWaiting));
  return after(db, id, lookup);
}

Reply list_now(App& app) {
  auto shared = app.states().get<state::AppState>();
  if (!shared) return std::unexpected(backend_start::service_missing(app, kStillStarting));
  const bool restricted = shared->settings().work_pc_mode;
  const std::int64_t now = qarn_core::now_ms();
  if (auto expired = expire(*shared->db, now, restricted); !expired) return std::unexpected(expired.error());
  auto views = list_open(*shared->db, now, lookup_in(current_values(app)));
  if (!views) return std::unexpected(std::move(views.error()));
  auto list = nlohmann::ordered_json::array();
  for (const auto& view : *views) list.push_back(to_value(view));
  return json_text(list);
}

Reply answer_now(App& app, const std::string& raw_id, bool approve) {
  auto shared = app.states().get<state::AppState>();
  if (!shared) return std::unexpected(backend_start::service_missing(app, kStillStarting));
  const qarn_core::Db& db = *shared->db;
  const bool restricted = shared->settings().work_pc_mode;
  const std::int64_t now = qarn_core::now_ms();
  const std::string id(qarn_support::trim(raw_id));
  const Applier apply_change = [&app](const registry::Change& change) { return agent_settings::apply(app, change); };
  auto answered = answer(db, id, approve, now, restricted, apply_change, lookup_in(current_values(app)));
  if (!answered) return std::unexpected(std::move(answered.error()));

  const Lookup fresh = lookup_in(current_values(app));
  auto rows = read_rows(db, RowsBy::Id, id);
  if (!rows) return std::unexpected(std::move(rows.error()));
  SettingRequestView view = std::move(*answered);
  if (!rows->empty()) {
    auto checked = checked_view(rows->front(), fresh);
    view = checked ? std::move(*checked) : bare_view(rows->front());
  }
  auto count = open_count(db, now);
  if (!count) return std::unexpected(std::move(count.error()));
  last_count().store(*count);
  emit_count(app, *count);
  if (view.state == kApplied) emit_applied(app, {view.key});
  return json_text(to_value(view));
}

qarn_core::Awaitable<Reply> list_setting_requests(Call call) {
  auto work = [&app = call.app()] { return list_now(app); };
  auto reply = co_await commands::blocking(std::move(work));
  co_return reply;
}

qarn_core::Awaitable<Reply> answer_setting_request(Call call) {
  auto id = call.string_arg("id");
  if (!id) co_return std::unexpected(std::move(id.error()));
  auto approve = call.bool_arg("approve");
  if (!approve) co_return std::unexpected(std::move(approve.error()));
  auto job = std::make_shared<OffPoolWork>();
  job->work = [&app = call.app(), id = std::move(*id), approve = *approve] { return answer_now(app, id, approve); };
  auto waiting = run_off_pool(job);
  co_await std::move(waiting);
  co_return std::move(job->reply);
}

}  // namespace

Answered<SettingRequestView> answer(const qarn_core::Db& db, std::string_view id, bool approve, std::int64_t now,
                                    bool restricted, const Applier& apply_change, const Lookup& lookup) {
  if (auto expired = expire(db, now, false); !expired) return std::unexpected(expired.error());
  auto rows = read_rows(db, RowsBy::Id, id);
  if (!rows) return std::unexpected(std::move(rows.error()));
  if (rows->empty() || rows->front().state != kPending || rows->front().expires_at < now)
    return std::unexpected(std::string(kNoLongerWaiting));
  const Row& row = rows->front();

  if (!approve) return moved_then_after(db, id, transition(db, id, kPending, kDeclined, now, std::nullopt), lookup);

  const auto parsed = parse_row(row);
  const bool ask_first =
      parsed && registry::class_of(*parsed->entry, parsed->change) == registry::SettingClass::AskFirst;
  if (restricted && (ask_first || !parsed))
    return moved_then_after(db, id, transition(db, id, kPending, kExpired, now, kRestrictedNote), lookup);

  auto claimed = approve_pending(db, id, now);
  if (!claimed) return std::unexpected(std::move(claimed.error()));
  if (!*claimed) return std::unexpected(std::string(kNoLongerWaiting));
  if (auto done = apply_claimed(db, row, parsed, now, apply_change, lookup); !done)
    return std::unexpected(std::move(done.error()));
  return after(db, id, lookup);
}

std::vector<commands::Command> commands() {
  return {
      {.name = "list_setting_requests", .mode = commands::Mode::Async, .async = list_setting_requests},
      {.name = "answer_setting_request", .mode = commands::Mode::Async, .async = answer_setting_request},
  };
}

}  // namespace corvane::agent_settings
