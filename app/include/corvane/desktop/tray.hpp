// The menu-bar item: the program's icon in the desktop's panel, with a menu
// to open the window, start or stop a recording and quit. The back-end start
// builds it once (`create`); the recorder's status hook keeps the record
// entry's text in step with the recorder (`set_recording`).
//
// The desktop's own item (an application indicator on this desktop) sits
// behind `TrayLayer`, which program entry registers as a managed state; the
// built item is registered as the managed `TrayIcon`, the item "main".
// Call detection adds its entries to the same menu and keeps the tooltip.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/shell/app.hpp"
#include "qarn_support/result.hpp"

namespace corvane::tray {

inline constexpr std::string_view kTarget = "corvane::tray";
inline constexpr std::string_view kProduct = "Orvek";
inline constexpr std::string_view kIconId = "main";

inline constexpr std::string_view kOpenItem = "open";
inline constexpr std::string_view kRecordItem = "record";
inline constexpr std::string_view kQuitItem = "quit";
inline constexpr std::string_view kStartRecording = "Start recording";
inline constexpr std::string_view kStopRecording = "Stop recording";
inline constexpr std::string_view kQuit = "Quit";

// The built-in icon: a square of this many pixels a side, RGBA.
inline constexpr int kIconSide = 36;
// One colour with alpha; a panel that tints symbolic icons may recolour it.
std::vector<std::uint8_t> icon_rgba();

// One entry of the menu, top to bottom; an entry without an id is a
// separator.
struct MenuEntry {
  std::string id;
  std::string label;
  bool enabled = true;
  // A check entry, and whether it starts checked.
  bool check = false;
  bool checked = false;
};

struct IconSpec {
  std::string id;
  std::string tooltip;
  std::vector<MenuEntry> menu;
  std::vector<std::uint8_t> rgba;  // kIconSide by kIconSide
  // Called on the main thread with the id of the entry the person picked.
  std::function<void(std::string_view item_id)> on_menu;
};

// A built menu-bar item. Safe from any thread: the changes are made on the
// main thread, in the order they were asked for.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual qarn_support::Result<void, std::string> set_item_text(std::string_view item_id, std::string_view text) = 0;
  // The short text shown beside the icon; none removes it.
  virtual qarn_support::Result<void, std::string> set_title(std::optional<std::string_view> title) = 0;
  // The words a pointer over the icon shows; an item that has none says
  // why.
  virtual qarn_support::Result<void, std::string> set_tooltip(std::string_view text) {
    (void)text;
    return std::unexpected(std::string("this menu-bar item has no tooltip"));
  }
  virtual qarn_support::Result<void, std::string> set_item_enabled(std::string_view item_id, bool enabled) {
    (void)enabled;
    return std::unexpected("cannot change " + std::string(item_id));
  }
  // A check entry's mark.
  virtual qarn_support::Result<void, std::string> set_item_checked(std::string_view item_id, bool checked) {
    (void)checked;
    return std::unexpected("cannot change " + std::string(item_id));
  }
};

// The desktop's menu-bar items.
class TrayLayer {
 public:
  virtual ~TrayLayer() = default;
  // On the main thread.
  virtual qarn_support::Result<std::shared_ptr<TrayIcon>, std::string> build(IconSpec spec) = 0;
};

// Entries another part of the program puts in the menu, between the record
// entry and "Quit", with what they do: call detection hands over its pause
// and always-on entries this way, so the menu needs to know nothing of it.
struct MenuSection {
  // Adds the entries while the menu is built.
  std::function<void(std::vector<MenuEntry>& menu)> add;
  // Runs once the item is built and registered.
  std::function<void()> built;
  // Called with the id of any entry the menu does not handle itself.
  std::function<void(std::string_view item_id)> picked;
};

// Builds the item "main" with its menu ("Open Orvek", "Start recording",
// `section`'s entries, "Quit") and registers it. Without a registered
// `TrayLayer`, or when the layer fails, the error ends the program's start.
// On the main thread.
qarn_support::Result<void, std::string> create(App& app, MenuSection section = {});

// The record entry's text: "Stop recording" while recording, else "Start
// recording". Nothing happens before the item is built; a failure is logged.
void set_recording(App& app, bool recording);

// What picking an entry does: the recording toggle, the main window, or the
// ordered quit; other ids go to the section handed to `create`.
void on_menu_event(App& app, std::string_view item_id);

}  // namespace corvane::tray
