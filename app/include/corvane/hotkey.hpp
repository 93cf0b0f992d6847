// The global hot key Super+Alt+Shift+R: it starts or stops a recording from
// any application. The back-end start registers it; the desktop's global
// shortcuts (key grabs on the X server here) sit behind `ShortcutLayer`,
// which program entry registers as a managed state and which calls
// `on_shortcut` for every press and release of a registered chord.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/app.hpp"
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
  // One upper-case letter or digit.
  std::string key;
  friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

// "Super+Alt+Shift+R": modifiers (Super or Cmd, Alt or Option, Shift, Ctrl
// or Control, any case, any order) and one letter or digit last. None for
// anything else.
std::optional<Shortcut> parse(std::string_view chord);

enum class KeyState { Pressed, Released };

// The desktop's global shortcuts.
class ShortcutLayer {
 public:
  virtual ~ShortcutLayer() = default;
  // On the main thread. The error says why the desktop refused the chord.
  virtual qarn_support::Result<void, std::string> register_shortcut(const Shortcut& shortcut) = 0;
};

// Registers the recording chord; false (logged) when the desktop refused it
// or has no global shortcuts. On the main thread.
bool register_recording_key(App& app);

// Every press and release of a registered chord: a press of the recording
// chord toggles the recording; everything else is ignored.
void on_shortcut(App& app, const Shortcut& shortcut, KeyState state);

}  // namespace corvane::hotkey
