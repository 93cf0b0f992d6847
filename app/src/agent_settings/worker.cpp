// The setting-request worker: one tick after every poll of the change
// poller, on its thread and connection. While nothing is open a tick costs
// one EXISTS and one COUNT query and sends nothing.
#include <nlohmann/json.hpp>

#include "corvane/agent_settings/agent_settings.hpp"
#include "corvane/agent_settings/apply.hpp"
#include "corvane/shell/state.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_log/log.hpp"

namespace corvane::agent_settings {
namespace {

namespace registry = qarn_mcp::settings_registry;

// Takes the queued requests oldest first: claims each, checks it against the
// registry again, hands it to the person when it is ask-first now, and
// otherwise applies it. A database error ends the run; the keys applied so
// far are then not announced, and what was not reached stays queued.
Answered<std::vector<std::string>> run_queue(App& app, const qarn_core::Db& db, std::int64_t now, bool restricted) {
  auto rows = read_rows(db, RowsBy::State, kQueued);
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::vector<std::string> applied;
  for (const Row& row : *rows) {
    if (row.expires_at < now) continue;
    auto claimed = transition(db, row.id, kQueued, kApproved, now, std::nullopt);
    if (!claimed) return std::unexpected(std::move(claimed.error()));
    if (!*claimed) continue;

    auto parsed = parse_row(row);
    if (!parsed) {
      if (auto done = finish(db, row.id, kFailed, now, parsed.error()); !done) return std::unexpected(done.error());
      continue;
    }
    if (registry::class_of(*parsed->entry, parsed->change) == registry::SettingClass::AskFirst) {
      auto handed = run_queued(db, row.id, now, restricted);
      if (!handed) return std::unexpected(std::move(handed.error()));
      refresh_receipt(db, row.id);
      continue;
    }
    auto made = agent_settings::apply(app, parsed->change);
    auto done = made ? finish(db, row.id, kApplied, now, applied_note(parsed->change))
                     : finish(db, row.id, kFailed, now, made.error());
    if (!done) return std::unexpected(std::move(done.error()));
    if (made) applied.push_back(row.key);
  }
  return applied;
}

Answered<void> tick_body(App& app, const qarn_core::Db& db, bool first, std::int64_t now, bool restricted) {
  auto open = any_open(db);
  if (!open) return std::unexpected(std::move(open.error()));
  if (*open) {
    if (auto expired = expire(db, now, restricted); !expired) return expired;
    // The first tick after start only expires: a request queued while the
    // program was closed is applied once start-up has settled.
    if (!first) {
      auto applied = run_queue(app, db, now, restricted);
      if (!applied) return std::unexpected(std::move(applied.error()));
      if (!applied->empty()) emit_applied(app, *applied);
    }
  }
  auto count = open_count(db, now);
  if (!count) return std::unexpected(std::move(count.error()));
  if (last_count().exchange(*count) != *count) emit_count(app, *count);
  return {};
}

}  // namespace

void tick(App& app, const qarn_core::Db& db) {
  const bool first = tick_count().fetch_add(1) == 0;
  const std::int64_t now = qarn_core::now_ms();
  auto shared = app.states().get<state::AppState>();
  // Until the settings are there, judge as strictly as Restricted mode does.
  const bool restricted = shared ? shared->settings().work_pc_mode : true;
  try {
    if (auto ticked = tick_body(app, db, first, now, restricted); !ticked)
      qarn_log::warn(kTarget, "setting requests: {}", ticked.error());
  } catch (...) {
    qarn_log::error(kTarget, "setting requests: a tick panicked");
  }
}

}  // namespace corvane::agent_settings
