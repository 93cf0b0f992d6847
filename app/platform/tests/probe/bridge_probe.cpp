// Runs the real window and bridge with a scripted page (probe.html, or
// media.html when the first argument is "--media") and the program's command
// table plus a few probe commands. The page reports its result through the
// command `report`, which prints it and ends the process with 0 for PASS and
// 1 otherwise.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "corvane/bridge/blocking.hpp"
#include "corvane/bridge/bridge.hpp"
#include "corvane/entry/table.hpp"
#include "corvane/main.hpp"
#include "corvane/platform/desktop.hpp"
#include "corvane/platform/pulse_host.hpp"
#include "corvane/shell/events.hpp"

const corvane::platform::Asset* bridge_probe_asset(std::string_view path);

namespace {

using namespace corvane::commands;

std::vector<Command> probe_table() {
  std::vector<Command> table = command_table();
  table.push_back({.name = "echo", .mode = Mode::Async, .async = [](Call call) -> qarn_core::Awaitable<Reply> {
                     auto text = call.string_arg("text");
                     if (!text) co_return std::unexpected(text.error());
                     auto work = [text = *text]() -> Reply { return json_string(text); };
                     co_return co_await blocking(std::move(work));
                   }});
  table.push_back({.name = "nothing", .mode = Mode::Async, .async = [](Call) -> qarn_core::Awaitable<Reply> {
                     co_return json_null();
                   }});
  table.push_back({.name = "explode", .mode = Mode::Async, .async = [](Call) -> qarn_core::Awaitable<Reply> {
                     auto work = []() -> Reply { throw std::runtime_error("the probe's blocking work failed"); };
                     co_return co_await blocking(std::move(work));
                   }});
  // Stands for a command of the table that no module answers yet; the real
  // ones land one by one.
  table.push_back(not_available("still_to_come", Mode::Async));
  table.push_back({.name = "ping_event", .mode = Mode::Async, .async = [](Call call) -> qarn_core::Awaitable<Reply> {
                     // A text that would be code if the payload were run
                     // as script; it must arrive as the same text.
                     corvane::events::emit_updated(call.app(), "01HZ\"); window.__ran = 1; (\"\u2028</script>");
                     co_return json_null();
                   }});
  table.push_back({.name = "media_folder", .mode = Mode::Immediate, .immediate = [](Call& call) -> Reply {
                     return json_string(corvane::media_folder(call.app()).string());
                   }});
  table.push_back({.name = "note", .mode = Mode::Immediate, .immediate = [](Call& call) -> Reply {
                     std::printf("page: %s\n", call.string_arg("text").value_or("").c_str());
                     std::fflush(stdout);
                     return json_null();
                   }});
  table.push_back({.name = "report", .mode = Mode::Immediate, .immediate = [](Call& call) -> Reply {
                     auto result = call.string_arg("result").value_or("FAIL no result");
                     std::printf("probe: %s\n", result.c_str());
                     std::fflush(stdout);
                     std::_Exit(result == "PASS" ? 0 : 1);
                   }});
  return table;
}

}  // namespace

int main(int argc, char** argv) {
  const bool media_page = argc > 1 && std::string_view(argv[1]) == "--media";
  static const Dispatcher dispatcher(probe_table());
  static corvane::platform::DesktopConfig config;
  config.application_id = "com.tallowby.corvane.probe";
  config.title = "probe";
  config.width = 800;
  config.height = 500;
  config.min_width = 400;
  config.min_height = 300;
  config.entry_page = media_page ? "media.html" : "probe.html";
  config.assets = bridge_probe_asset;
  config.dispatcher = &dispatcher;
  config.register_states = corvane::register_states;
  config.start_backend = [](corvane::App& app) {
    return corvane::start_backend(app, corvane::platform::pulse_host());
  };
  config.media_folder = corvane::media_folder;
  // The page's choice is the probe's own; the window sees no arguments.
  return corvane::platform::run_desktop(media_page ? 1 : argc, argv, config);
}
