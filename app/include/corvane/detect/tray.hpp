// Call detection's part of the menu-bar item: an entry that pauses detection
// for an hour or resumes it, a check entry that switches always-on
// listening, and the tooltip, which says in a few words what detection is
// doing. The view is worked out on any thread and applied on the main
// thread, and only when something visible changed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/desktop/tray.hpp"
#include "corvane/detect/status.hpp"
#include "corvane/shell/app.hpp"

namespace corvane::detect::tray {

inline constexpr std::string_view kTarget = "corvane::detect::tray";
inline constexpr std::string_view kPauseItem = "detect-pause";
inline constexpr std::string_view kAlwaysOnItem = "detect-always-on";
inline constexpr std::string_view kPauseLabel = "Pause detection for 1 hour";
inline constexpr std::string_view kResumeLabel = "Resume detection";
inline constexpr std::string_view kAlwaysOnLabel = "Always-on";
inline constexpr double kPauseMinutes = 60;

// What the detection service tells the tray.
struct TrayInput {
  status::DetectStatus status;
  // The recorder is recording or stopping.
  bool recording = false;
  bool call_detection = false;
  bool always_on_enabled = false;
};

// What the tray shows.
struct TrayView {
  std::string text;
  std::string pause_label;
  bool pause_enabled = false;
  bool always_on_checked = false;
  bool always_on_enabled = false;
  friend bool operator==(const TrayView&, const TrayView&) = default;
};

TrayView view_of(const TrayInput& input);

// Adds the entries (between separators) to the shell's menu while it is
// built, and registers the tray's state.
void append(std::vector<::corvane::tray::MenuEntry>& menu, App& app);
// Works out the view and hands it to the main thread when it changed.
// Callable from any thread; nothing happens before `append` or the service.
void refresh(App& app);
// Forgets the view last handed over, so the next refresh applies all of it.
void forget(App& app);
// The menu's "detect-pause" and "detect-always-on"; other ids are ignored.
void on_menu(App& app, std::string_view item_id);
// All of the above as the menu-bar item takes them when it is built.
::corvane::tray::MenuSection menu_section(App& app);

}  // namespace corvane::detect::tray
