// Program entry of `corvane` without a window: the start modes, the launch arguments, the managed states and the
// back-end start.
#include "corvane/main.hpp"

#include <unistd.h>

#include <algorithm>

#include "corvane/agent_settings/agent_settings.hpp"
#include "corvane/commands/account.hpp"
#include "corvane/commands/agents.hpp"
#include "corvane/commands/brain_folder.hpp"
#include "corvane/commands/breaker.hpp"
#include "corvane/commands/connect.hpp"
#include "corvane/commands/enroll.hpp"
#include "corvane/commands/executor_handle.hpp"
#include "corvane/commands/import.hpp"
#include "corvane/commands/import_dir.hpp"
#include "corvane/commands/meetings.hpp"
#include "corvane/commands/speaker_tidy.hpp"
#include "corvane/desktop/hotkey.hpp"
#include "corvane/desktop/tray.hpp"
#include "corvane/desktop/tray_macos.hpp"
#include "corvane/detect/notify_macos.hpp"
#include "corvane/detect/service.hpp"
#include "corvane/detect/tray.hpp"
#include "corvane/dictation/dictation.hpp"
#include "corvane/dictation/start.hpp"
#include "corvane/entry/mcp.hpp"
#include "corvane/entry/notice_hooks.hpp"
#include "corvane/entry/shell_events.hpp"
#include "corvane/recording/pipeline_jobs.hpp"
#include "corvane/shell/app_nap.hpp"
#include "corvane/shell/backend_start.hpp"
#include "corvane/shell/events.hpp"
#include "corvane/shell/library_folder.hpp"
#include "corvane/shell/permission_watch.hpp"
#include "corvane/shell/power.hpp"
#include "corvane/shell/runtime.hpp"
#include "corvane/shell/seek_tables.hpp"
#include "corvane/shell/selfcheck.hpp"
#include "corvane/shell/state.hpp"
#include "corvane/shell/ticker.hpp"
#include "corvane/shell/upgrade_notice.hpp"
#include "corvane/shell/warnings.hpp"
#include "corvane/sync/sync_service.hpp"
#include "corvane/sync/sync_settings.hpp"
#include "corvane/updater/mac_install.hpp"
#include "corvane/updater/service.hpp"
#include "qarn_core/library/paths.hpp"
#include "qarn_core/pipeline/admission.hpp"
#include "qarn_log/log.hpp"

namespace corvane {

std::optional<int> run_start_mode(std::span<const std::string> args) {
  if (auto code = updater::mac_install::after_update(args)) return code;
  if (!args.empty() && args[0] == "mcp") return mcp::main(args.subspan(1));
  return std::nullopt;
}

bool starts_hidden(std::span<const std::string> args) {
  return std::ranges::find(args, kHidden) != args.end() || dictation::wants_toggle(args);
}

bool accepts_automation(std::span<const std::string> args, const char* environment_value) {
  if (std::ranges::find(args, kAutomation) == args.end()) return false;
  if (environment_value != nullptr && std::string_view(environment_value) == "1") {
    qarn_log::warn(kTarget, "automation: allowed; a WebDriver session may drive the window");
    return true;
  }
  qarn_log::warn(kTarget, "automation: refused {}, as {}=1 is not in the environment", kAutomation,
                 kAutomationEnv);
  return false;
}

std::vector<std::string> drop_inspector_environment(bool automation) {
  std::vector<std::string> names;
  if (automation) return names;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    if (variable.starts_with(kInspectorEnvPrefix)) names.emplace_back(variable.substr(0, variable.find('=')));
  }
  // Removed after the walk: unsetting moves the entries of `environ`.
  for (const auto& name : names) {
    ::unsetenv(name.c_str());
    qarn_log::warn(kTarget, "automation: ignored {} in the environment, as automation is not allowed", name);
  }
  return names;
}

void register_states(App& app) {
  app.states().manage(std::make_shared<backend_start::BackendStart>());
  app.states().manage(std::make_shared<warnings::StartupWarnings>());
  app.states().manage(std::make_shared<commands::enroll::EnrollState>());
  app.states().manage(std::make_shared<commands::import_dir::ScanCache>());
  app.states().manage(std::make_shared<commands::connect::ConnectState>());
  commands::agents::register_naming_hand_offs(app);
}

namespace {

// Called by the recorder after every change, never under its lock.
recorder::Recorder::Sink recorder_status_hook(App& app) {
  return [&app](const recorder::RecordingStatus& status) {
    send_status(app, status);
    tray::set_recording(app, status.state != recorder::RecState::Idle);
    detect::service::on_recorder_change(app, status);
    if (status.state == recorder::RecState::Recording && status.meeting_id)
      events::emit_updated(app, *status.meeting_id);
  };
}

qarn_support::Result<std::filesystem::path, std::string> data_folder() {
  if (auto override_dir = qarn_core::paths::data_dir_override()) {
    qarn_log::info(kTarget, "data folder from {}", qarn_core::paths::kDataDirEnv);
    return *override_dir;
  }
  if (auto default_dir = qarn_core::paths::default_data_dir()) return *default_dir;
  return std::unexpected(std::string("The app cannot find its data folder: HOME is not set."));
}

// A start that fails before the shared state opens leaves nothing behind
// (the library's lock is let go), so it can be run again; once services have
// begun, a failure is final.
qarn_support::Result<void, StartFailure> start_services(App& app,
                                                        std::shared_ptr<qarn_audio::device_layer::Host> sound_server,
                                                        std::shared_ptr<detect::notify_macos::Notifier> notifier) {
  auto data_dir = data_folder();
  if (!data_dir) return std::unexpected(StartFailure(data_dir.error(), false));
  // Nothing touches the library before it is known to be writable and this
  // program is the only desktop program using it.
  if (auto usable = library_folder::check(*data_dir); !usable) return std::unexpected(usable.error());
  auto library_lock = library_folder::lock(*data_dir);
  if (!library_lock) return std::unexpected(library_lock.error());

  auto events = std::make_shared<events::ShellEvents>(app);
  auto breaker = std::make_shared<qarn_engine_proto::Breaker>(*data_dir / "logs");
  breaker->with_on_trip([&app](qarn_engine_proto::ChildKind kind) { commands::breaker::tripped(app, kind); });
  selfcheck::start(*data_dir, breaker);

  // An upgrade of the library takes seconds: the window keeps drawing
  // meanwhile.
  auto opened = upgrade_notice::open_beside_windows(app, [&](qarn_core::UpgradeProgress progress) {
    return state::open_with_breaker(*data_dir, events, recorder_status_hook(app), breaker, std::move(sound_server),
                                    std::move(progress));
  });
  if (!opened) return std::unexpected(opened.error());
  app.states().manage(std::move(*library_lock));
  const std::shared_ptr<state::AppState> shared = opened->state;
  // Before any page command can reach it; without an HTTPS client every
  // account command says so and onboarding counts as finished.
  app.states().manage(std::make_shared<commands::account::AccountHandle>(commands::account::client_for(*data_dir)));
  app.states().manage(shared);
  detect::service::start(app, *data_dir,
                         {.setup_done = [&app] { return commands::account::setup_done(app); },
                          .align_open_at_login = [&app] { (void)commands::account::align_open_at_login(app); }});
  if (auto item = tray::create(app, detect::tray::menu_section(app)); !item)
    return std::unexpected(StartFailure(item.error(), false));
  if (auto menus = tray_macos::setup(app); !menus) return std::unexpected(StartFailure(menus.error(), false));
  if (notifier) app.states().manage(std::move(notifier));
  detect::notify_macos::install(app);
  if (!hotkey::register_recording_key(app)) {
    if (auto warnings = app.states().get<warnings::StartupWarnings>()) warnings->push(hotkey::kNotRegistered);
  }
  dictation::start(app, *data_dir, shared->settings_path, breaker);
  events::spawn_poller(app, shared->db_path, agent_settings::tick);
  spawn_ticker(app, shared->recorder, desktop_notice_hooks(app));
  updater::start(app, {.setup_done = [&app] { return commands::account::setup_done(app); },
                       .notify =
                           [&app](std::string_view title, std::string_view body) {
                             detect::notify_macos::post(app, title, body);
                           },
                       .quit = [&app] { quit(app); }});
  app_nap::start(app);
  permission_watch::start(app);
  // Sync finds the settings sink among the managed states.
  app.states().manage(sync_settings::for_app(app, *shared));
  sync_service::start(app, shared->db_path, *data_dir);
  commands::brain::start_folder(app, shared->db_path, *data_dir);
  speaker_tidy::spawn(shared->db_path, shared->settings_path, shared->settings_cell);
  app.states().manage(std::make_shared<commands::meetings::RecordingReadyAnnouncer>(
      commands::meetings::RecordingReadyAnnouncer{[&app](const std::string& id) { events::emit_updated(app, id); }}));
  seek_tables::spawn(shared->db_path, *data_dir);
  commands::agents::start_executor(app, *shared);
  if (!power::watch_suspend(app)) {
    if (auto warnings = app.states().get<warnings::StartupWarnings>()) warnings->push(power::kNoSleepWatch);
  }
  if (!opened->resume.empty())
    pipeline_jobs::spawn_resume(shared->pipeline, std::move(opened->resume),
                                qarn_core::pipeline::admission::JobHold::counted(), runtime::context());
  return {};
}

}  // namespace

qarn_support::Result<void, StartFailure> start_backend(App& app,
                                                   std::shared_ptr<qarn_audio::device_layer::Host> sound_server,
                                                   std::shared_ptr<detect::notify_macos::Notifier> notifier) {
  auto started = start_services(app, std::move(sound_server), std::move(notifier));
  // The window stays while it says why, and the page's commands tell the
  // same reason instead of waiting for a start that is over.
  if (auto start = app.states().get<backend_start::BackendStart>()) {
    if (started) start->succeeded();
    else start->failed(started.error().why);
  }
  return started;
}

void import_launch(App& app, const Launch& launch) {
  commands::import::import_from_outside(app, commands::import::paths_from_args(launch.args, launch.cwd));
  commands::import_dir::import_dir_from_args(app, launch.args, launch.cwd);
}

void first_launch(App& app, const Launch& launch) {
  if (dictation::wants_toggle(launch.args)) {
    if (auto running = app.states().get<dictation::Dictation>()) running->toggle();
  }
  import_launch(app, launch);
}

void second_launch(App& app, const Launch& launch) {
  // Toggling dictation is all such a launch asks for, whatever else it names.
  if (launch.program == kToggleDictation || dictation::wants_toggle(launch.args)) {
    if (auto running = app.states().get<dictation::Dictation>()) running->toggle();
    return;
  }
  const auto paths = commands::import::paths_from_args(launch.args, launch.cwd);
  const bool hidden = std::ranges::find(launch.args, kHidden) != launch.args.end();
  if (launch.args.empty() || !hidden || !paths.empty()) show_main_window(app);
  commands::import::import_from_outside(app, paths);
  commands::import_dir::import_dir_from_args(app, launch.args, launch.cwd);
}

}  // namespace corvane
