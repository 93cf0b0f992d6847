// Global shortcuts as passive key grabs on the X server's root window, on a
// connection of their own whose events the GLib main loop reads. A chord is
// grabbed four times, with and without NumLock and CapsLock, since the
// server compares the whole modifier state. A chord another client grabbed
// first is refused by the server (BadAccess), which only an error handler and
// a round trip reveal. A Wayland desktop gives no such grabs.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <glib-unix.h>
#include <glib.h>

#include <array>
#include <cstdlib>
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

class X11Shortcuts final : public hotkey::ShortcutLayer {
 public:
  explicit X11Shortcuts(ShortcutHandler handler) : handler_(std::move(handler)) {}

  qarn_support::Result<void, std::string> register_shortcut(const Shortcut& shortcut) override {
    if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland)
      return std::unexpected(std::string("the Wayland desktop does not let a program listen to keys of other windows"));
    if (auto opened = open(); !opened) return opened;

    const std::string key = qarn_core::ascii_lower(shortcut.key);
    const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(key.c_str()));
    if (code == 0) return std::unexpected("the keyboard has no key " + shortcut.key);
    const unsigned modifiers = masks(shortcut.modifiers);
    if (modifiers == kNoMask) return std::unexpected(std::string("the keyboard lacks a modifier of the chord"));

    const Window root = DefaultRootWindow(display_);
    const std::array<unsigned, 4> locks = {0u, LockMask, num_lock_, LockMask | num_lock_};
    XSync(display_, False);
    g_checked_display = display_;
    g_checked_error = Success;
    g_previous_handler = XSetErrorHandler(keep_error);
    for (unsigned lock : locks) XGrabKey(display_, code, modifiers | lock, root, False, GrabModeAsync, GrabModeAsync);
    XSync(display_, False);
    XSetErrorHandler(g_previous_handler);
    const int error = g_checked_error;
    g_checked_display = nullptr;
    if (error != Success) {
      for (unsigned lock : locks) XUngrabKey(display_, code, modifiers | lock, root);
      XSync(display_, False);
      if (error == BadAccess) return std::unexpected(std::string("another program holds the chord"));
      return std::unexpected("the X server refused the chord (error " + std::to_string(error) + ")");
    }
    grabs_.push_back(Grab{shortcut, code, modifiers});
    return {};
  }

 private:
  static constexpr unsigned kNoMask = ~0u;

  struct Grab {
    Shortcut shortcut;
    KeyCode code;
    unsigned modifiers;
    bool held = false;
  };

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
    for (Grab& grab : grabs_) {
      if (grab.code != event.keycode) continue;
      if (pressed) {
        if (grab.held || state != grab.modifiers) continue;
        grab.held = true;
        handler_(grab.shortcut, KeyState::Pressed);
      } else if (grab.held) {
        // The modifiers may already be up when the key is released.
        grab.held = false;
        handler_(grab.shortcut, KeyState::Released);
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
