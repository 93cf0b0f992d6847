#include "corvane/main.hpp"

#include <algorithm>

#include "corvane/commands/breaker.hpp"
#include "corvane/commands/import.hpp"
#include "corvane/dictation.hpp"
#include "corvane/events.hpp"
#include "corvane/mcp.hpp"
#include "corvane/selfcheck.hpp"
#include "corvane/state.hpp"
#include "corvane/updater/mac_install.hpp"
#include "corvane/warnings.hpp"
#include "qarn_core/paths.hpp"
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

void register_states(App& app) { app.states().manage(std::make_shared<warnings::StartupWarnings>()); }

std::expected<void, std::string> start_backend(App& app) {
  std::filesystem::path data_dir;
  if (auto override_dir = qarn_core::paths::data_dir_override()) {
    data_dir = *override_dir;
    qarn_log::info(kTarget, "data folder from {}", qarn_core::paths::kDataDirEnv);
  } else if (auto default_dir = qarn_core::paths::default_data_dir()) {
    data_dir = *default_dir;
  } else {
    return std::unexpected(std::string("The app cannot find its data folder: HOME is not set."));
  }

  auto events = std::make_shared<events::ShellEvents>(app);
  auto breaker = std::make_shared<qarn_engine_proto::Breaker>(data_dir / "logs");
  breaker->with_on_trip([&app](qarn_engine_proto::ChildKind kind) { commands::breaker::tripped(app, kind); });
  selfcheck::start(data_dir, breaker);

  auto opened = state::open_with_breaker(data_dir, events, breaker);
  if (!opened) return std::unexpected(opened.error());
  const std::filesystem::path db_path = opened->state->db_path;
  app.states().manage(opened->state);

  events::spawn_poller(app, db_path);
  return {};
}

void import_launch(App& app, const Launch& launch) {
  commands::import::import_from_outside(app, commands::import::paths_from_args(launch.args, launch.cwd));
  commands::import_dir::import_dir_from_args(app, launch.args, launch.cwd);
}

void second_launch(App& app, const Launch& launch) {
  // Toggling dictation is all such a launch asks for, whatever else it names.
  if (launch.program == kToggleDictation || dictation::wants_toggle(launch.args)) return;
  const auto paths = commands::import::paths_from_args(launch.args, launch.cwd);
  const bool hidden = std::ranges::find(launch.args, kHidden) != launch.args.end();
  if (launch.args.empty() || !hidden || !paths.empty()) app.show_main_window();
  commands::import::import_from_outside(app, paths);
  commands::import_dir::import_dir_from_args(app, launch.args, launch.cwd);
}

}  // namespace corvane
