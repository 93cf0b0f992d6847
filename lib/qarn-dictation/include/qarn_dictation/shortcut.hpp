// Dictation shortcut chords: the text a user types for the shortcut (for
// example "Alt+Space") parsed into a key and four modifiers, its canonical
// text (what `dictation.json` stores and the global-shortcut registration
// takes), the form shown in the front end, the refusal of chords that cannot
// work or that the desktop or the app already use, and the advisory warning
// for chords other programs commonly use. All of it is pure.
//
// The program has one set of rules, asked for as `Platform::Linux`; what a
// user reads names this desktop's keys: Alt for Option and Super for Cmd.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qarn_support/result.hpp"

namespace qarn_dictation::shortcut {

// The desktop whose rules and wording apply.
enum class Platform { Linux };
inline constexpr Platform kThisPlatform = Platform::Linux;

inline constexpr std::string_view kUnrecognised = "That is not a shortcut the app understands.";
inline constexpr std::string_view kNoKey = "Add a key to the modifiers, like Alt+Space.";
inline constexpr std::string_view kNeedsModifier =
    "Use Control, Alt or Super with that key, so it never fires while you type.";
inline constexpr std::string_view kEscape = "Esc is the key that cancels a dictation. Pick another shortcut.";
inline constexpr std::string_view kRecordShortcut = "That is the record shortcut. Pick another one.";
inline constexpr std::string_view kKeptBySystem = "Linux keeps that shortcut for itself. Pick another one.";

// Each refusal is shown to the user as its text, unchanged.
enum class ShortcutError { Unrecognised, NoKey, NeedsModifier, Escape, RecordShortcut, KeptBySystem };
std::string_view message(ShortcutError error);

template <class T>
using Result = qarn_support::Result<T, ShortcutError>;

struct Chord {
  // The canonical key name: "A", "7", "F13", "Space", "Slash", ...
  std::string key;
  bool ctrl = false;
  bool alt = false;    // Option on a Mac keyboard
  bool shift = false;
  bool super = false;  // Cmd on a Mac keyboard

  // Any letter case, modifiers in any order before the key, white space
  // around the parts; refuses with Unrecognised, NoKey or Escape.
  static Result<Chord> parse(std::string_view text);
  // parse, then validate_on for this desktop.
  static Result<Chord> parse_valid(std::string_view text);

  // NeedsModifier, RecordShortcut or KeptBySystem, the first that applies.
  Result<void> validate_on(Platform platform) const;
  // A warning to show beside an accepted chord that other programs use.
  std::optional<std::string_view> known_conflict_on(Platform platform) const;
  std::optional<std::string_view> known_conflict() const { return known_conflict_on(kThisPlatform); }
  // "Control + Alt + Shift + Super + /": the words of the set modifiers and
  // the key, punctuation keys as their characters.
  std::string display(Platform platform) const;

  // The canonical text: "Ctrl", "Alt", "Shift", "Super" as set, in that
  // order, then the key, joined by "+".
  std::string text() const;

  friend bool operator==(const Chord&, const Chord&) = default;
};

// The canonical text of a valid chord: what the settings command stores.
Result<std::string> canonical(std::string_view text);

}  // namespace qarn_dictation::shortcut
