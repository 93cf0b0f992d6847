// Program entry of `corvane`, the parts that need no window: the start modes
// that end the process at once, the launch arguments, the managed states
// registered before any window, the back-end start, and what a later launch
// hands to the running instance. The windowing layer calls these from its
// set-up step and its single-instance handler.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/shell/app.hpp"
#include "corvane/shell/start_failure.hpp"
#include "qarn_support/result.hpp"

namespace qarn_audio::device_layer {
class Host;
}
namespace corvane::detect::notify_macos {
class Notifier;
}

namespace corvane {

inline constexpr std::string_view kTarget = "corvane";
inline constexpr std::string_view kVersion = "0.6.2";
// The day this version was released, read by the build into the metainfo
// that software centres show beside the installed app.
inline constexpr std::string_view kReleaseDate = "2026-12-17";
inline constexpr std::string_view kBundleId = "com.tallowby.corvane";
inline constexpr std::string_view kHidden = "--hidden";
inline constexpr std::string_view kToggleDictation = "--toggle-dictation";
// Lets a WebDriver session drive the window; taken only together with
// CORVANE_AUTOMATION=1 in the environment, as any local program could then
// drive the window and call every command.
inline constexpr std::string_view kAutomation = "--automation";
inline constexpr std::string_view kAutomationEnv = "CORVANE_AUTOMATION";

// One launch of the program: its arguments after the program path and the
// folder it was started in.
struct Launch {
  std::string program;
  std::vector<std::string> args;
  std::filesystem::path cwd;
};

// "--after-update" or "mcp" in first position: the exit code of that mode.
std::optional<int> run_start_mode(std::span<const std::string> args);

// Whether the main window starts hidden.
bool starts_hidden(std::span<const std::string> args);

// Whether this launch lets automation drive the window: the flag and the
// environment's value "1" together. The flag alone is refused with a log
// line and the program runs as usual.
bool accepts_automation(std::span<const std::string> args, const char* environment_value);

// The web engine opens its own inspector, which lets any local program drive
// the window and call every command, to whoever sets one of its variables.
// Without automation every variable naming an inspector server (the prefix
// covers WEBKIT_INSPECTOR_SERVER and WEBKIT_INSPECTOR_HTTP_SERVER) leaves the
// environment, with a log line each, before the first web view exists. Gives
// back the names removed.
std::vector<std::string> drop_inspector_environment(bool automation);
inline constexpr std::string_view kInspectorEnvPrefix = "WEBKIT_INSPECTOR_";

// Registers the managed states that exist before any window.
void register_states(App& app);

// Brings up the back-end services in their order; the recorder records from
// `sound_server`'s devices and notices go through `notifier`, both of which
// the platform layer provides (without a notifier, notices are only logged).
// The error ends the start; one that can change with time (a full disk, a
// library in use) leaves nothing behind, so the start can be run again.
qarn_support::Result<void, StartFailure> start_backend(
    App& app, std::shared_ptr<qarn_audio::device_layer::Host> sound_server,
    std::shared_ptr<detect::notify_macos::Notifier> notifier = nullptr);

// Lets the pages send what they still hold, then asks for the ordered
// shut-down on a thread of its own and for the exit with code 0. Returns at
// once.
void quit(App& app);
// How long the pages get for that: a few answers to the library.
inline constexpr auto kPagesSettleLimit = std::chrono::seconds(3);

// Stops the long-running services in order, each with a time limit. Safe to
// run more than once and from two threads at the same time: every step acts
// only on what still runs.
void shut_down(App& app);
inline constexpr auto kStopInFlightLimit = std::chrono::seconds(60);

// Starts a recording while idle, stops it while recording, and does nothing
// while a stop is in flight. Returns at once; the work runs on the blocking
// pool.
void toggle_recording(App& app);

// Brings the main window forward.
void show_main_window(App& app);

// The main window was closed, which only hides it: the app goes on in the
// menu bar, and a recording still running is told with "Still recording".
void main_window_closed(App& app);
inline constexpr std::string_view kStillRecording = "Still recording";

// The folder the page may read meeting files from (read-only): the data
// folder's "meetings"; empty before the back end started.
std::filesystem::path media_folder(App& app);

// Imports what this launch's own command line names.
void import_launch(App& app, const Launch& launch);

// After the back-end start: a launch with "--toggle-dictation" starts a take
// at once, then what the command line names is imported.
void first_launch(App& app, const Launch& launch);

// What the running instance does when the program is launched again.
void second_launch(App& app, const Launch& launch);

}  // namespace corvane
