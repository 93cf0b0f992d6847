// cmd-harness: runs front-end commands the way the page does and prints
// what the page would receive.
//
//   cmd-harness --data-dir D <command> '<json arguments>'
//               [<command> '<json arguments>' | --wait-ms N | --wait-input -]...
//
// Opens the application state on the data folder D, registers the managed
// states of the program entry, runs the command through the program's real
// command table, and prints one JSON line per event sent while it ran
// ({"event": name, "payload": value}), then one line for the answer ({"ok":
// true, "value": ...} or {"ok": false, "error": sentence}). Further commands
// run in the same program after the one before answered, so that one run
// can, say, start a reading and stop it; "--wait-ms N" pauses between two of
// them, and "--wait-input -" until standard input ends, so that a test can
// hold the program (and its sync) running until what it waits for is there.
// Last come one line per call made on a fake optional state ({"fake":
// state, "call": operation, "args": [...]}), except the agent hand-offs'
// fake, whose calls are printed when they are made, among the events. Exit
// status 0 when the last command answered with a value, 1 for an error
// sentence, 2 when a command could not be run at all. Log records go to
// standard error, one "LEVEL target: message" line each.
//
// With CMD_HARNESS_NOW_MS set (Unix milliseconds), commands read that time as
// now, from a fixed clock; otherwise the system's. With CMD_HARNESS_SYNC=1 the
// program's real sync handle runs in place of the fake, starting the saved
// configuration as the back-end start does. With CMD_HARNESS_PANEL_PATH set,
// every file panel is confirmed with that path.
//
// The sound server and the notification server are the real ones the
// environment names (PULSE_SERVER, the session bus); the account handle has no
// client, as at the back-end start. The pipeline reports to the page as in the
// program: its progress and updates are printed as events.
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "app/tests/scripted_panels.hpp"
#include "corvane/bridge/bridge.hpp"
#include "corvane/commands/account.hpp"
#include "corvane/commands/identity_changed.hpp"
#include "corvane/commands/sync.hpp"
#include "corvane/desktop/mac_dialog.hpp"
#include "corvane/entry/shell_events.hpp"
#include "corvane/entry/table.hpp"
#include "corvane/main.hpp"
#include "corvane/platform/notifications.hpp"
#include "corvane/platform/pulse_host.hpp"
#include "corvane/recording/engine.hpp"
#include "corvane/shell/app.hpp"
#include "corvane/shell/events.hpp"
#include "corvane/shell/runtime.hpp"
#include "corvane/shell/state.hpp"
#include "corvane/sync/sync_service.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_log/log.hpp"

namespace {

using nlohmann::ordered_json;

void print_line(const ordered_json& line) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::puts(line.dump(-1, ' ', false, ordered_json::error_handler_t::replace).c_str());
  std::fflush(stdout);
}

ordered_json parsed(std::string_view json_text) {
  auto value = ordered_json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  return value.is_discarded() ? ordered_json(std::string(json_text)) : value;
}

class StderrLog final : public qarn_log::Logger {
 public:
  bool enabled(const qarn_log::Metadata&) const override { return true; }
  void log(const qarn_log::Record& record) override {
    const std::string line = std::string(qarn_log::level_name(record.level)) + " " + std::string(record.target) +
                             ": " + std::string(record.message) + "\n";
    std::fputs(line.c_str(), stderr);
  }
  void flush() override { std::fflush(stderr); }
};

// The application handle without windows: events are printed as they are
// sent.
class PrintingApp final : public corvane::App {
 public:
  qarn_support::Result<void, std::string> emit(std::string_view event, std::string_view payload) override {
    print_line({{"event", event}, {"payload", parsed(payload)}});
    return {};
  }
  void show_main_window() override {}
  bool main_window_in_view() const override { return false; }
  void run_on_main_thread(std::function<void()> work) override { work(); }
  void exit(int) override {}
  qarn_support::Result<void, std::string> on_sigterm(std::function<void()>) override { return {}; }
  bool watch_sleep(std::function<void()>, std::function<void()>) override { return false; }
};

// Optional states the commands may ask for, recording each call so that a
// check can see what the command asked of them. Each prints its calls after
// the answer.
class RecordingFakes {
 public:
  void record(std::string_view state, std::string_view call, std::vector<std::string> args) {
    std::lock_guard lock(mutex_);
    calls_.push_back({{"fake", state}, {"call", call}, {"args", std::move(args)}});
  }
  void print() const {
    std::lock_guard lock(mutex_);
    for (const auto& call : calls_) print_line(call);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<ordered_json> calls_;
};

class FakeSync final : public corvane::commands::sync::SyncWakeups {
 public:
  explicit FakeSync(std::shared_ptr<RecordingFakes> fakes) : fakes_(std::move(fakes)) {}
  void fetch_on_open(std::string_view meeting_id) override {
    fakes_->record("sync", "fetch_on_open", {std::string(meeting_id)});
  }
  void poke_running() override { fakes_->record("sync", "poke_running", {}); }
  void poke_blobs() override { fakes_->record("sync", "poke_blobs", {}); }

 private:
  std::shared_ptr<RecordingFakes> fakes_;
};

// The agent hand-offs told of a naming; a call is printed at once, between
// the events sent before and after it.
class FakeIdentityChanges final : public corvane::commands::agents::IdentityChanges {
 public:
  void named(const qarn_core::naming::AnswerOutcome::Named& named) override {
    std::vector<std::string> args{named.person_id};
    args.insert(args.end(), named.meeting_ids.begin(), named.meeting_ids.end());
    print_line({{"fake", "agents"}, {"call", "identity_changed"}, {"args", std::move(args)}});
  }
};

// CMD_HARNESS_ENGINE names the engine program a test runs in place of the
// built-in "corvane-engine", which is not beside this program; the test's
// stand-in (the fake engine) answers from files beside the audio.
// The engine's lock lives on the run time it is first used on, so the
// command is changed there, as the program's model refresh does.
void use_engine_named_by_environment(const corvane::state::AppState& state, const std::filesystem::path& data_dir) {
  const char* program = std::getenv("CMD_HARNESS_ENGINE");
  if (!program) return;
  auto command = corvane::engine::onnx_command(program, data_dir / corvane::engine::kModelsFolder);
  boost::asio::co_spawn(corvane::runtime::context(), state.engine->set_command(std::move(command)),
                        boost::asio::use_future)
      .get();
}

// The fixed clock CMD_HARNESS_NOW_MS asks for; none without it.
std::shared_ptr<qarn_core::WallClock> fixed_clock() {
  const char* now = std::getenv("CMD_HARNESS_NOW_MS");
  if (now == nullptr) return nullptr;
  return std::make_shared<qarn_core::ManualClock>(std::strtoll(now, nullptr, 10));
}

// The panels CMD_HARNESS_PANEL_PATH asks for; none without it.
std::shared_ptr<corvane::mac_dialog::PanelLayer> confirming_panels() {
  const char* path = std::getenv("CMD_HARNESS_PANEL_PATH");
  if (path == nullptr) return nullptr;
  auto panels = std::make_shared<corvane::testing::ScriptedPanels>();
  panels->person = [chosen = std::string(path)](corvane::mac_dialog::AnswerPanel answer) { answer({1, {chosen}}); };
  return panels;
}

int usage() {
  std::fputs("usage: cmd-harness --data-dir D <command> '<json arguments>' [<command> '<json arguments>' | "
             "--wait-ms N | --wait-input -]...\n",
             stderr);
  return 2;
}

// One step of a run: a command with its arguments, or a pause.
struct Step {
  std::string command;  // "--wait-ms" or "--wait-input" for a pause
  std::string args;     // the pause in milliseconds
};

}  // namespace

int main(int argc, char** argv) {
  // The data folder, then pairs, the first of them a command.
  if (argc < 5 || argc % 2 == 0 || std::string_view(argv[1]) != "--data-dir" ||
      std::string_view(argv[3]).starts_with("--wait-"))
    return usage();
  const std::filesystem::path data_dir = argv[2];
  std::vector<Step> steps;
  for (int i = 3; i < argc; i += 2) steps.push_back({argv[i], argv[i + 1]});

  (void)qarn_log::set_logger(std::make_unique<StderrLog>());  // the first logger of this process
  qarn_log::set_max_level(qarn_log::LevelFilter::Debug);
  PrintingApp app;
  auto opened = corvane::state::open_with_breaker(data_dir, std::make_shared<corvane::events::ShellEvents>(app), {},
                                                  nullptr, corvane::platform::pulse_host());
  if (!opened) {
    std::fprintf(stderr, "cmd-harness: %s\n", opened.error().why.c_str());
    return 2;
  }
  use_engine_named_by_environment(*opened->state, data_dir);
  auto fakes = std::make_shared<RecordingFakes>();
  // The real account client: ORVEK_ACCOUNTS_URL may point it at a test's server.
  app.states().manage(
      std::make_shared<corvane::commands::account::AccountHandle>(corvane::commands::account::client_for(data_dir)));
  app.states().manage(opened->state);
  if (auto clock = fixed_clock()) app.states().manage<qarn_core::WallClock>(std::move(clock));
  if (auto panels = confirming_panels()) app.states().manage(std::move(panels));
  // Registered before the fake: the real handle is also the wake-ups then.
  const char* real_sync = std::getenv("CMD_HARNESS_SYNC");
  if (real_sync != nullptr && std::string_view(real_sync) == "1")
    corvane::sync_service::start(app, opened->state->db_path, data_dir);
  app.states().manage(corvane::platform::desktop_notifier());
  app.states().manage<corvane::commands::sync::SyncWakeups>(std::make_shared<FakeSync>(fakes));
  app.states().manage<corvane::commands::agents::IdentityChanges>(std::make_shared<FakeIdentityChanges>());
  corvane::register_states(app);

  // The commands run one after the other, each answered before the next
  // starts; the exit status follows the last answer.
  const corvane::commands::Dispatcher dispatcher(corvane::commands::command_table());
  bool last_ok = false;
  for (const auto& step : steps) {
    if (step.command == "--wait-ms") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::strtoll(step.args.c_str(), nullptr, 10)));
      continue;
    }
    if (step.command == "--wait-input") {
      while (std::getchar() != EOF) {
      }
      continue;
    }
    std::promise<corvane::commands::Answer> answered;
    auto answer = answered.get_future();
    if (!dispatcher.dispatch(app, step.command, step.args,
                             [&](corvane::commands::Answer a) { answered.set_value(std::move(a)); })) {
      std::fprintf(stderr, "cmd-harness: no command %s\n", step.command.c_str());
      return 2;
    }
    const auto reply = answer.get();
    if (reply.ok) {
      print_line({{"ok", true}, {"value", parsed(reply.json)}});
    } else {
      print_line({{"ok", false}, {"error", parsed(reply.json)}});
    }
    last_ok = reply.ok;
  }
  fakes->print();
  std::fflush(stdout);
  // The run time and the pool threads are not joined: the process ends here.
  std::_Exit(last_ok ? 0 : 1);
}
