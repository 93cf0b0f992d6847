// The global hot key Super+Alt+Shift+R: it starts or stops a recording from
// any application. The back-end start registers it; the desktop's global
// shortcuts (key grabs on the X server here) sit behind `ShortcutLayer`,
// which program entry registers as a managed state and which calls
// `on_shortcut` for every press and release of a registered chord.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/shell/app.hpp"
#include "qarn_support/result.hpp"

namespace corvane::hotkey {

inline constexpr std::string_view kTarget = "corvane::hotkey";
inline constexpr std::string_view kRecordChord = "Super+Alt+Shift+R";
inline constexpr std::string_view kNotRegistered =
    "Super+Alt+Shift+R could not be registered. Another app may be using it.";

// Modifier bits of a chord.
inline constexpr std::uint8_t kShift = 1;
inline constexpr std::uint8_t kCtrl = 2;
inline constexpr std::uint8_t kAlt = 4;
inline constexpr std::uint8_t kSuper = 8;

struct Shortcut {
  std::uint8_t modifiers = 0;
  // One upper-case letter or digit, or a key's name as dictation's chords
  // spell it ("Space", "Escape", "F13", "Slash", ...).
  std::string key;
  friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

// "Super+Alt+Shift+R": modifiers (Super or Cmd, Alt or Option, Shift, Ctrl
// or Control, any case, any order) and one letter or digit, or a key name
// ("Space", "Esc" or "Escape", "F1" to "F24", "Slash", ...) last. None for
// anything else.
std::optional<Shortcut> parse(std::string_view chord);

enum class KeyState { Pressed, Released };

// How long a released chord was held, by the desktop's own clock of its key
// events; none where the desktop cannot tell. A busy program reads a release
// late, so its own clock would stretch a tap into a hold.
using HeldMs = std::optional<std::uint64_t>;

// The presses and releases of one chord registered with a handler of its own.
using KeyHandler = std::function<void(KeyState, HeldMs)>;

// The desktop's global shortcuts. Every call is made on the main thread; an
// error says why the desktop refused.
class ShortcutLayer {
 public:
  virtual ~ShortcutLayer() = default;
  // The chord's presses and releases go to `on_shortcut`.
  virtual qarn_support::Result<void, std::string> register_shortcut(const Shortcut& shortcut) = 0;
  // The chord's presses and releases go to `handler` instead; without one
  // the chord is only held, which tells whether it is free. A chord this
  // program holds already is refused.
  virtual qarn_support::Result<void, std::string> register_handled(const Shortcut& shortcut, KeyHandler handler) {
    (void)shortcut;
    (void)handler;
    return std::unexpected(std::string(kNoShortcuts));
  }
  virtual qarn_support::Result<void, std::string> unregister_shortcut(const Shortcut& shortcut) {
    (void)shortcut;
    return std::unexpected(std::string(kNoShortcuts));
  }
  // Whether this program holds the chord.
  virtual bool is_registered(const Shortcut& shortcut) const {
    (void)shortcut;
    return false;
  }

  static constexpr std::string_view kNoShortcuts = "this desktop has no global shortcuts";
};

// Registers the recording chord; false (logged) when the desktop refused it
// or has no global shortcuts. On the main thread.
bool register_recording_key(App& app);

// Every press and release of a registered chord: a press of the recording
// chord toggles the recording; everything else is ignored.
void on_shortcut(App& app, const Shortcut& shortcut, KeyState state);

}  // namespace corvane::hotkey
