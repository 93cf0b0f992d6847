// The dictation shortcut on the desktop's global-shortcut registry: the key
// handler that turns the chord's presses and releases into controller
// messages, the chord registered at start (with two built-in chords when the
// user saved none), and the pause that takes it away for 90 seconds while
// the user records a new chord in Settings. Every call here is made on the
// main thread, where the registry is driven.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "corvane/dictation/shared.hpp"
#include "qarn_support/result.hpp"

namespace corvane::dictation {

inline constexpr std::string_view kFirstChord = "Alt+Space";
inline constexpr std::string_view kFallbackChord = "Ctrl+Alt+Shift+Space";
inline constexpr auto kPauseLength = std::chrono::seconds(90);

inline constexpr std::string_view kTakenPickAnother = "{} is taken by another app. Pick another shortcut.";
inline constexpr std::string_view kFallbackNotice = "{} is taken by another app, so dictation uses {}.";
inline constexpr std::string_view kEveryChordTaken =
    "Every dictation shortcut Orvek tried is taken. Pick one in Settings.";

// Registers the chord text with the registry, its presses and releases sent
// to the controller while `shared` lives; the registry's error text when it
// refuses (nothing is left behind then).
qarn_support::Result<void, std::string> on_key(const std::shared_ptr<Shared>& shared, const std::string& chord);

// Registers a chord whose key-down calls `on_down` (the controller's cancel
// keys); the registry's error text when it refuses.
qarn_support::Result<void, std::string> on_key_down(App& app, const std::string& chord, std::function<void()> on_down);

// Takes the chord off the registry.
qarn_support::Result<void, std::string> unregister_chord(App& app, const std::string& chord);

// Held by this program already, or refused by the registry on a trial
// registration that is removed again at once.
bool chord_taken(App& app, const std::string& chord);

// The chord as the front end shows it ("Control + Alt + Space"); a text that
// is no chord comes back unchanged.
std::string display(std::string_view chord);

// The start's registration: the saved chord, else "Alt+Space", else
// "Ctrl+Alt+Shift+Space" (saved when chosen); the outcome is in
// `registration`.
void register_at_start(const std::shared_ptr<Shared>& shared);

// Takes the shortcut away (cancelling a running take) for at most
// `kPauseLength`; each pause starts the time anew.
void pause(const std::shared_ptr<Shared>& shared);
// Gives the paused shortcut back, unless a new one was registered meanwhile
// or dictation was turned off.
void resume(const std::shared_ptr<Shared>& shared);

}  // namespace corvane::dictation
