// The updater at back-end start and its thread: what the service reaches in
// the running app, settling the last install, and the schedule of checks and
// install attempts.
#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "corvane/recording/recorder.hpp"
#include "corvane/shell/events.hpp"
#include "corvane/shell/state.hpp"
#include "corvane/shell/warnings.hpp"
#include "corvane/updater/mac.hpp"
#include "corvane/updater/mac_install.hpp"
#include "corvane/updater/service.hpp"
#include "corvane/updater/update_site.hpp"
#include "qarn_log/log.hpp"
#include "qarn_log/panic.hpp"

namespace corvane::updater {
namespace {

using qarn_log::Level;

constexpr std::string_view kServiceStartLogTarget = "corvane::updater";
constexpr std::string_view kUpdaterThread = "qarn-updater";

std::function<std::optional<double>()>& idle_source() {
  static std::function<std::optional<double>()> source;
  return source;
}

std::int64_t wall_clock_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void sys::set_user_idle_source(std::function<std::optional<double>()> source) { idle_source() = std::move(source); }

std::optional<double> sys::user_idle() {
  const auto& source = idle_source();
  if (!source) return std::nullopt;
  auto idle = source();
  if (!idle || !std::isfinite(*idle) || *idle < 0 || *idle > 31536000.0) return std::nullopt;
  return idle;
}

UpdaterOutside UpdaterOutside::for_app(App& app, ProgramHooks hooks) {
  return UpdaterOutside{
      .settings = [&app]() -> std::optional<UpdaterSettings> {
        auto shared = app.states().get<state::AppState>();
        if (!shared) return std::nullopt;
        const auto settings = shared->settings();
        return UpdaterSettings{.auto_update = settings.auto_update, .work_pc_mode = settings.work_pc_mode};
      },
      .setup_done = std::move(hooks.setup_done),
      .recording =
          [&app] {
            auto shared = app.states().get<state::AppState>();
            return shared && shared->recorder && shared->recorder->state() != recorder::RecState::Idle;
          },
      .jobs_running = [] { return qarn_core::pipeline::busy(); },
      .user_idle = [] { return sys::user_idle(); },
      .now_ms = wall_clock_ms,
      .sleep = [](std::chrono::seconds pause) { std::this_thread::sleep_for(pause); },
      .fetcher = [] { return web::fetcher(); },
      .source =
          check::WebSource{
              .feed_url = qarn_core::update::feed_url(),
              .parse = [](std::string_view bytes) { return qarn_core::update::parse_mac_web_feed(bytes); },
              .ready = [] { return mac::ready_to_install(); },
              .stage = [](check::Feed feed, const std::filesystem::path& archive,
                          const std::filesystem::path& folder) { return mac::stage(std::move(feed), archive, folder); },
          },
      .install = [](const std::filesystem::path& staged,
                    const check::Version& version) { return mac_install::install(staged, version); },
      .notify = std::move(hooks.notify),
      .warn_at_start =
          [&app](std::string_view sentence) {
            if (auto warnings = app.states().get<warnings::StartupWarnings>()) warnings->push(sentence);
          },
      .emit_error = [&app](std::string_view sentence) { events::emit_error(app, sentence); },
      .quit = std::move(hooks.quit),
  };
}

void run(App& app, std::shared_ptr<Updater> updater) {
  const auto& outside = updater->outside();
  outside.sleep(CheckSchedule::kFirstDelay);
  CheckSchedule schedule(outside.now_ms());
  for (;;) {
    if (auto settings = outside.settings(); settings && app.states().get<Updater>())
      schedule.tick(outside.now_ms(), settings->auto_update, [&] { return updater->check(false); });
    updater->try_install();
    outside.sleep(CheckSchedule::kTick);
  }
}

void start(App& app, ProgramHooks hooks) {
  auto shared = app.states().get<state::AppState>();
  if (!shared) return;
  const auto running = qarn_core::update::parse_version(site::running_version());
  auto updater = std::make_shared<Updater>(shared->data_dir, *running, UpdaterOutside::for_app(app, std::move(hooks)));
  app.states().manage(updater);
  if (auto bundle = mac_install::own_bundle()) mac_install::remove_leftovers(*bundle);
  updater->settle_at_start();
  try {
    qarn_log::spawn_named(std::string(kUpdaterThread), [&app, updater] { run(app, updater); }).detach();
  } catch (const std::system_error& e) {
    qarn_log::log(Level::Error, kServiceStartLogTarget, "cannot start the updater: {}", e.what());
  }
}

void work_pc_mode_switched_on(App& app) {
  if (auto updater = app.states().get<Updater>()) updater->drop_web_copy_and_tell(true);
}

}  // namespace corvane::updater
