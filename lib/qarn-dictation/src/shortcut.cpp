#include "qarn_dictation/shortcut.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>
#include <vector>

#include "qarn_support/text.hpp"

namespace qarn_dictation::shortcut {
namespace {

struct Punctuation {
  char character;
  std::string_view name;
};

// The punctuation keys, typed as their character or by name.
constexpr std::array<Punctuation, 11> kPunctuation{{
    {'`', "Backquote"},
    {'-', "Minus"},
    {'=', "Equal"},
    {'[', "BracketLeft"},
    {']', "BracketRight"},
    {'\\', "Backslash"},
    {';', "Semicolon"},
    {'\'', "Quote"},
    {',', "Comma"},
    {'.', "Period"},
    {'/', "Slash"},
}};

constexpr std::array<std::string_view, 19> kNamedKeys{
    "Space", "Backquote", "Minus",     "Equal", "BracketLeft", "BracketRight", "Backslash",
    "Semicolon", "Quote", "Comma",     "Period", "Slash",      "Insert",       "Home",
    "End",   "PageUp",    "PageDown",  "Pause", "ScrollLock"};

enum class Modifier { Ctrl, Alt, Shift, Super };

struct ModifierWord {
  std::string_view word;  // upper case
  Modifier modifier;
};

constexpr std::array<ModifierWord, 10> kModifierWords{{
    {"CTRL", Modifier::Ctrl},
    {"CONTROL", Modifier::Ctrl},
    {"ALT", Modifier::Alt},
    {"OPTION", Modifier::Alt},
    {"SHIFT", Modifier::Shift},
    {"CMD", Modifier::Super},
    {"COMMAND", Modifier::Super},
    {"SUPER", Modifier::Super},
    {"META", Modifier::Super},
    {"WIN", Modifier::Super},
}};

// The app's own record shortcut.
constexpr std::string_view kRecordChord = "Alt+Shift+Super+R";

// Chords the desktop keeps for itself.
constexpr std::array<std::string_view, 9> kKeptChords{
    "Super+Space",       "Super+Q",           "Ctrl+Super+Q",       "Super+Backquote",   "Shift+Super+3",
    "Shift+Super+4",     "Shift+Super+5",     "Ctrl+Shift+Super+3", "Ctrl+Shift+Super+4"};

struct Conflict {
  std::string_view chord;
  std::string_view warning;
};

constexpr std::array<Conflict, 9> kConflicts{{
    {"Ctrl+Space", "Linux switches to the previous input source with it."},
    {"Ctrl+Alt+Space", "Linux switches to the next input source with it."},
    {"Ctrl+Super+Space", "Linux opens the emoji and symbols picker with it."},
    {"Alt+Super+Space", "The file manager opens its search window with it."},
    {"Super+H", "Every Linux app hides its windows with it."},
    {"Alt+Super+H", "Every Linux app hides the other apps with it."},
    {"Super+M", "Every Linux app minimizes a window with it."},
    {"Alt+Super+D", "Linux shows and hides the dock with it."},
    {"Ctrl+Super+F", "Linux apps go full screen with it."},
}};

constexpr std::string_view kAltTypesCharacter =
    "On Linux, Alt with that key types a character, so that character stops typing.";
constexpr std::string_view kEditingChord = "Almost every app uses it for editing.";

// Keys that type a character with Alt held, besides letters and digits.
constexpr std::array<std::string_view, 11> kTypingKeys{"Minus",    "Equal",     "Quote",       "Comma",
                                                       "Slash",    "Period",    "Backquote",   "Backslash",
                                                       "Semicolon", "BracketLeft", "BracketRight"};

constexpr std::string_view kEditingLetters = "CVXZYASFPNWTR";

bool is_ascii_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

template <class List>
bool listed(const List& list, std::string_view text) {
  return std::ranges::find(list, text) != list.end();
}

std::optional<Modifier> modifier_of(std::string_view piece) {
  const auto upper = qarn_support::ascii_upper(piece);
  for (const auto& [word, modifier] : kModifierWords)
    if (word == upper) return modifier;
  return std::nullopt;
}

// A function key number from 1 to 24 after "F"; read as an 8-bit number, so
// at most 255 before the range test.
std::optional<std::string> function_key(std::string_view upper) {
  if (upper.size() < 2 || upper.front() != 'F') return std::nullopt;
  const auto digits = upper.substr(1);
  if (!std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint8_t number = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (ec != std::errc() || end != digits.data() + digits.size() || number < 1 || number > 24) return std::nullopt;
  return "F" + std::to_string(number);
}

// The canonical name of a key piece, none when it names no key.
std::optional<std::string> key_of(std::string_view piece) {
  std::string upper = qarn_support::ascii_upper(piece);
  if (upper.size() == 4 && upper.starts_with("KEY")) upper.erase(0, 3);
  else if (upper.size() == 6 && upper.starts_with("DIGIT")) upper.erase(0, 5);
  if (upper.size() == 1 && is_ascii_alnum(upper[0])) return upper;
  if (auto f = function_key(upper)) return f;
  if (upper.size() == 1)
    for (const auto& [character, name] : kPunctuation)
      if (character == upper[0]) return std::string(name);
  for (auto name : kNamedKeys)
    if (qarn_support::iequals_ascii(name, piece)) return std::string(name);
  return std::nullopt;
}

bool is_function_key_13_to_24(std::string_view key) {
  if (!key.starts_with('F') || key.size() < 2) return false;
  int number = 0;
  const auto [end, ec] = std::from_chars(key.data() + 1, key.data() + key.size(), number);
  return ec == std::errc() && end == key.data() + key.size() && number >= 13 && number <= 24;
}

bool types_character(std::string_view key) {
  return (key.size() == 1 && is_ascii_alnum(key[0])) || listed(kTypingKeys, key);
}

// How the display form shows a key.
std::string shown_key(std::string_view key) {
  for (const auto& [character, name] : kPunctuation)
    if (name == key) return std::string(1, character);
  if (key == "PageUp") return "Page Up";
  if (key == "PageDown") return "Page Down";
  return std::string(key);
}

}  // namespace

std::string_view message(ShortcutError error) {
  switch (error) {
    case ShortcutError::Unrecognised: return kUnrecognised;
    case ShortcutError::NoKey: return kNoKey;
    case ShortcutError::NeedsModifier: return kNeedsModifier;
    case ShortcutError::Escape: return kEscape;
    case ShortcutError::RecordShortcut: return kRecordShortcut;
    case ShortcutError::KeptBySystem: return kKeptBySystem;
  }
  return kUnrecognised;
}

Result<Chord> Chord::parse(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (std::size_t from = 0;;) {
    const auto plus = text.find('+', from);
    pieces.push_back(qarn_support::trim(text.substr(from, plus == text.npos ? text.npos : plus - from)));
    if (plus == text.npos) break;
    from = plus + 1;
  }
  Chord chord;
  bool has_key = false;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const auto piece = pieces[i];
    if (piece.empty()) return std::unexpected(ShortcutError::Unrecognised);
    if (const auto modifier = modifier_of(piece)) {
      switch (*modifier) {
        case Modifier::Ctrl: chord.ctrl = true; break;
        case Modifier::Alt: chord.alt = true; break;
        case Modifier::Shift: chord.shift = true; break;
        case Modifier::Super: chord.super = true; break;
      }
      continue;
    }
    if (qarn_support::iequals_ascii(piece, "esc") || qarn_support::iequals_ascii(piece, "escape"))
      return std::unexpected(ShortcutError::Escape);
    // The key comes last, and once.
    if (has_key || i + 1 != pieces.size()) return std::unexpected(ShortcutError::Unrecognised);
    auto key = key_of(piece);
    if (!key) return std::unexpected(ShortcutError::Unrecognised);
    chord.key = std::move(*key);
    has_key = true;
  }
  if (!has_key) return std::unexpected(ShortcutError::NoKey);
  return chord;
}

Result<Chord> Chord::parse_valid(std::string_view text) {
  auto chord = QARN_TRY(parse(text));
  if (auto valid = chord.validate_on(kThisPlatform); !valid) return std::unexpected(valid.error());
  return chord;
}

Result<void> Chord::validate_on(Platform) const {
  // Shift alone does not keep a chord from firing while the user types.
  if (!ctrl && !alt && !super && !is_function_key_13_to_24(key)) return std::unexpected(ShortcutError::NeedsModifier);
  const auto canonical = text();
  if (canonical == kRecordChord) return std::unexpected(ShortcutError::RecordShortcut);
  if (listed(kKeptChords, canonical)) return std::unexpected(ShortcutError::KeptBySystem);
  return {};
}

std::optional<std::string_view> Chord::known_conflict_on(Platform) const {
  const auto canonical = text();
  for (const auto& [chord, warning] : kConflicts)
    if (chord == canonical) return warning;
  if (alt && !ctrl && !super && types_character(key)) return kAltTypesCharacter;
  if (super && !ctrl && !alt && !shift && key.size() == 1 && kEditingLetters.find(key[0]) != std::string_view::npos)
    return kEditingChord;
  return std::nullopt;
}

std::string Chord::display(Platform) const {
  std::string out;
  const auto add = [&out](std::string_view word) {
    if (!out.empty()) out += " + ";
    out += word;
  };
  if (ctrl) add("Control");
  if (alt) add("Alt");
  if (shift) add("Shift");
  if (super) add("Super");
  add(shown_key(key));
  return out;
}

std::string Chord::text() const {
  std::string out;
  for (const auto& [set, word] : {std::pair{ctrl, "Ctrl"}, std::pair{alt, "Alt"}, std::pair{shift, "Shift"},
                                  std::pair{super, "Super"}})
    if (set) (out += word) += '+';
  return out + key;
}

Result<std::string> canonical(std::string_view text) {
  const auto chord = QARN_TRY(Chord::parse_valid(text));
  return chord.text();
}

}  // namespace qarn_dictation::shortcut
