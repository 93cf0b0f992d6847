// Global shortcuts as passive key grabs on the X server's root window, on a
// connection of their own whose events the GLib main loop reads. A chord is
// grabbed four times, with and without NumLock and CapsLock, since the
// server compares the whole modifier state. Ctrl, Alt, Shift and Super are
// the server's Control, the modifier of Alt_L (Mod1), Shift and the
// modifier of Super_L (Mod4). A chord another client grabbed
// first is refused by the server (BadAccess), which only an error handler and
// a round trip reveal. A Wayland desktop gives no such grabs.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <glib-unix.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "desktop_layer_parts.hpp"
#include "qarn_core/text/text.hpp"

namespace corvane::platform {
namespace {

using hotkey::KeyState;
using hotkey::Shortcut;

// The error handler of Xlib is one per process: while a grab is checked, the
// errors of this connection are kept and all others go to the handler that
// was in place (GDK's).
Display* g_checked_display = nullptr;
int g_checked_error = Success;
XErrorHandler g_previous_handler = nullptr;

int keep_error(Display* display, XErrorEvent* event) {
  if (display == g_checked_display) {
    if (g_checked_error == Success) g_checked_error = event->error_code;
    return 0;
  }
  return g_previous_handler ? g_previous_handler(display, event) : 0;
}

// The modifier bit the keysym's key sets; 0 when no modifier carries it.
unsigned modifier_mask(Display* display, KeySym keysym) {
  const KeyCode code = XKeysymToKeycode(display, keysym);
  if (code == 0) return 0;
  XModifierKeymap* map = XGetModifierMapping(display);
  unsigned mask = 0;
  for (int modifier = 0; modifier < 8 && mask == 0; ++modifier)
    for (int k = 0; k < map->max_keypermod; ++k)
      if (map->modifiermap[modifier * map->max_keypermod + k] == code) mask = 1u << modifier;
  XFreeModifiermap(map);
  return mask;
}

// The X keysym of a chord's key: letters and digits by themselves, named
// keys through the table.
KeySym keysym_of(const std::string& key) {
  struct Named {
    std::string_view key;
    const char* keysym;
  };
  static constexpr Named kNamed[] = {
      {"Space", "space"},          {"Escape", "Escape"},     {"Backquote", "grave"},  {"Minus", "minus"},
      {"Equal", "equal"},          {"BracketLeft", "bracketleft"}, {"BracketRight", "bracketright"},
      {"Backslash", "backslash"},  {"Semicolon", "semicolon"}, {"Quote", "apostrophe"}, {"Comma", "comma"},
      {"Period", "period"},        {"Slash", "slash"},       {"PageUp", "Prior"},     {"PageDown", "Next"},
      {"ScrollLock", "Scroll_Lock"},
  };
  for (const auto& [name, keysym] : kNamed)
    if (name == key) return XStringToKeysym(keysym);
  // "A" is the keysym "a"; "F13", "Home", "Insert", "End" and "Pause" are
  // keysym names as they are.
  if (key.size() == 1) return XStringToKeysym(qarn_core::ascii_lower(key).c_str());
  return XStringToKeysym(key.c_str());
}

class X11Shortcuts final : public hotkey::ShortcutLayer {
 public:
  explicit X11Shortcuts(ShortcutHandler handler) : handler_(std::move(handler)) {}

  qarn_support::Result<void, std::string> register_shortcut(const Shortcut& shortcut) override {
    return grab(shortcut, std::nullopt);
  }

  qarn_support::Result<void, std::string> register_handled(const Shortcut& shortcut,
                                                           hotkey::KeyHandler handler) override {
    return grab(shortcut, std::move(handler));
  }

  qarn_support::Result<void, std::string> unregister_shortcut(const Shortcut& shortcut) override {
    const auto held = std::ranges::find_if(grabs_, [&](const Grab& grab) { return grab.shortcut == shortcut; });
    if (held == grabs_.end()) return std::unexpected(std::string("the chord is not registered"));
    const Window root = DefaultRootWindow(display_);
    for (unsigned lock : locks()) XUngrabKey(display_, held->code, held->modifiers | lock, root);
    XSync(display_, False);
    grabs_.erase(held);
    return {};
  }

  bool is_registered(const Shortcut& shortcut) const override {
    return std::ranges::any_of(grabs_, [&](const Grab& grab) { return grab.shortcut == shortcut; });
  }

 private:
  static constexpr unsigned kNoMask = ~0u;

  struct Grab {
    Shortcut shortcut;
    KeyCode code;
    unsigned modifiers;
    // None: the chord goes to `handler_`.
    std::optional<hotkey::KeyHandler> own;
    bool held = false;
    // The server's time of the press that holds it.
    Time pressed_at = 0;
  };

  // A handler of none sends the chord to `handler_`; an empty one only holds
  // the chord.
  qarn_support::Result<void, std::string> grab(const Shortcut& shortcut, std::optional<hotkey::KeyHandler> own) {
    if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland)
      return std::unexpected(std::string("the Wayland desktop does not let a program listen to keys of other windows"));
    if (auto opened = open(); !opened) return opened;
    if (is_registered(shortcut)) return std::unexpected(std::string("this program uses the chord already"));

    const KeySym keysym = keysym_of(shortcut.key);
    const KeyCode code = keysym == NoSymbol ? 0 : XKeysymToKeycode(display_, keysym);
    if (code == 0) return std::unexpected("the keyboard has no key " + shortcut.key);
    const unsigned modifiers = masks(shortcut.modifiers);
    if (modifiers == kNoMask) return std::unexpected(std::string("the keyboard lacks a modifier of the chord"));

    const Window root = DefaultRootWindow(display_);
    XSync(display_, False);
    g_checked_display = display_;
    g_checked_error = Success;
    g_previous_handler = XSetErrorHandler(keep_error);
    for (unsigned lock : locks()) XGrabKey(display_, code, modifiers | lock, root, False, GrabModeAsync, GrabModeAsync);
    XSync(display_, False);
    XSetErrorHandler(g_previous_handler);
    const int error = g_checked_error;
    g_checked_display = nullptr;
    if (error != Success) {
      for (unsigned lock : locks()) XUngrabKey(display_, code, modifiers | lock, root);
      XSync(display_, False);
      if (error == BadAccess) return std::unexpected(std::string("another program holds the chord"));
      return std::unexpected("the X server refused the chord (error " + std::to_string(error) + ")");
    }
    grabs_.push_back(Grab{shortcut, code, modifiers, std::move(own)});
    return {};
  }

  // The server compares the whole modifier state, CapsLock and NumLock too.
  std::array<unsigned, 4> locks() const { return {0u, LockMask, num_lock_, LockMask | num_lock_}; }

  qarn_support::Result<void, std::string> open() {
    if (display_ != nullptr) return {};
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return std::unexpected(std::string("there is no X11 display"));
    // A held chord repeats only its press, so holding it toggles once.
    XkbSetDetectableAutoRepeat(display_, True, nullptr);
    num_lock_ = modifier_mask(display_, XK_Num_Lock);
    g_unix_fd_add(ConnectionNumber(display_), G_IO_IN, read_events, this);
    return {};
  }

  // The server's modifier bits of a chord; kNoMask when one is not on the
  // keyboard.
  unsigned masks(std::uint8_t modifiers) const {
    unsigned bits = 0;
    if (modifiers & hotkey::kShift) bits |= ShiftMask;
    if (modifiers & hotkey::kCtrl) bits |= ControlMask;
    for (auto [flag, keysym] : {std::pair{hotkey::kAlt, XK_Alt_L}, std::pair{hotkey::kSuper, XK_Super_L}}) {
      if (!(modifiers & flag)) continue;
      const unsigned mask = modifier_mask(display_, keysym);
      if (mask == 0) return kNoMask;
      bits |= mask;
    }
    return bits;
  }

  static gboolean read_events(gint, GIOCondition, gpointer self) {
    static_cast<X11Shortcuts*>(self)->drain();
    return G_SOURCE_CONTINUE;
  }

  void drain() {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == MappingNotify) {
        XRefreshKeyboardMapping(&event.xmapping);
      } else if (event.type == KeyPress || event.type == KeyRelease) {
        key(event.xkey, event.type == KeyPress);
      }
    }
  }

  void key(const XKeyEvent& event, bool pressed) {
    const unsigned state = event.state & ~(LockMask | num_lock_);
    // A handler may register or unregister chords: the matching chords are
    // picked first and told after.
    struct Told {
      Shortcut shortcut;
      KeyState state;
      hotkey::HeldMs held_ms;
    };
    std::vector<Told> told;
    for (Grab& grab : grabs_) {
      if (grab.code != event.keycode) continue;
      if (pressed) {
        if (grab.held || state != grab.modifiers) continue;
        grab.held = true;
        grab.pressed_at = event.time;
        told.push_back({grab.shortcut, KeyState::Pressed, std::nullopt});
      } else if (grab.held) {
        // The modifiers may already be up when the key is released. The
        // server's times wrap with its 32-bit clock; so does the difference.
        grab.held = false;
        const auto held_ms = static_cast<std::uint32_t>(event.time - grab.pressed_at);
        told.push_back({grab.shortcut, KeyState::Released, held_ms});
      }
    }
    for (const auto& [shortcut, key_state, held_ms] : told) {
      const auto grab = std::ranges::find_if(grabs_, [&](const Grab& g) { return g.shortcut == shortcut; });
      if (grab == grabs_.end()) continue;
      if (!grab->own) {
        handler_(shortcut, key_state);
      } else if (*grab->own) {
        // A copy: the handler may unregister its own chord.
        auto own = *grab->own;
        own(key_state, held_ms);
      }
    }
  }

  ShortcutHandler handler_;
  // Lives until the process ends; used only on the main thread.
  Display* display_ = nullptr;
  unsigned num_lock_ = 0;
  std::vector<Grab> grabs_;
};

}  // namespace

std::shared_ptr<hotkey::ShortcutLayer> x11_shortcuts(ShortcutHandler handler) {
  return std::make_shared<X11Shortcuts>(std::move(handler));
}

}  // namespace corvane::platform
