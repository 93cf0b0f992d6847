// The application menus and what comes with them: the quit item (Ctrl+Q on
// the main window here), the word "Recording" beside the menu-bar icon while
// a recording runs, the activation policy, the steps run when the
// application's event loop ends, and the SIGTERM watcher, which turns a
// `kill` into the normal quit. (The module keeps the name it has on the
// program's first platform.)
//
// The desktop's side sits behind `MenuLayer`, which program entry registers
// as a managed state. This desktop has no Dock icon, so the activation policy
// changes nothing there.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/shell/app.hpp"
#include "qarn_support/result.hpp"

namespace corvane::tray_macos {

inline constexpr std::string_view kTarget = "corvane::tray";
inline constexpr std::string_view kRecordingTitle = "Recording";
inline constexpr std::string_view kSavingFirst = "exit: stopping and saving the recording first";
inline constexpr std::string_view kExitDone = "exit: done";

// Regular: the app shows in the Dock; Accessory: menu-bar only.
enum class Policy : std::uint8_t { Regular = 0, Accessory = 1 };

// The desktop's application menus and the end of its event loop.
class MenuLayer {
 public:
  virtual ~MenuLayer() = default;
  // On the main thread: builds the application's menus; `quit` runs on the
  // main thread when the person picks the quit item.
  virtual qarn_support::Result<void, std::string> set_menus(std::function<void()> quit) = 0;
  // `exited` runs once, on the main thread, when the event loop has ended.
  virtual qarn_support::Result<void, std::string> on_exit(std::function<void()> exited) = 0;
  virtual qarn_support::Result<void, std::string> set_policy(Policy policy) = 0;
  // Whether the main window is shown; none when that cannot be told.
  virtual std::optional<bool> main_window_visible() = 0;
};

// Builds the application menus, hooks the end of the event loop, starts the
// recording title and the SIGTERM watcher, and hides the Dock icon when the
// main window starts hidden. Without a registered `MenuLayer`, or when the
// menus or the hook fail, the error ends the program's start.
qarn_support::Result<void, std::string> setup(App& app);

// Asks the desktop for the policy; a failure is logged.
void set_policy(App& app, Policy policy);

// When the event loop has ended: notes a recording still running, runs the
// shut-down (again, after a quit) and logs "exit: done".
void on_exit(App& app);

// The quit items of the menus: notes a running recording, then the ordered
// quit.
void quit_from_menu(App& app);

// Listens to "recording://status" and shows "Recording" beside the
// menu-bar icon while the recorder is not idle, changing it only when that
// changes.
void show_recording_in_menu_bar(App& app);

// The first SIGTERM quits the normal way; later ones only log.
void quit_on_sigterm(App& app);

}  // namespace corvane::tray_macos
