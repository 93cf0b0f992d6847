// Shortcut chords: the grammar, the canonical and display forms, the
// refusals and the warnings, in this desktop's words.
#include "qarn_dictation/shortcut.hpp"

#include <gtest/gtest.h>

namespace qarn_dictation::shortcut {
namespace {

struct ChordCase {
  std::string typed;
  std::string canonical;
};

TEST(DictationShortcutChords, TypedChordsReadAsTheirCanonicalText) {
  const std::vector<ChordCase> cases = {
      {"option+space", "Alt+Space"},
      {"Alt + Space", "Alt+Space"},
      {" alt+SPACE ", "Alt+Space"},
      {"Cmd+Shift+a", "Shift+Super+A"},
      {"ctrl+keyk", "Ctrl+K"},
      {"Ctrl+Digit7", "Ctrl+7"},
      {"Alt+/", "Alt+Slash"},
      {"Ctrl+f013", "Ctrl+F13"},
      {"F13", "F13"},
      {"Shift+F20", "Shift+F20"},
      {"Ctrl+Ctrl+A", "Ctrl+A"},
      {"shift+control+option+command+space", "Ctrl+Alt+Shift+Super+Space"},
      {"meta+win+pageup", "Super+PageUp"},
      {"Ctrl+`", "Ctrl+Backquote"},
      {"Ctrl+bracketleft", "Ctrl+BracketLeft"},
      {"Ctrl+F24", "Ctrl+F24"},
  };
  for (const auto& c : cases) EXPECT_EQ(canonical(c.typed), c.canonical) << c.typed;
}

TEST(DictationShortcutChords, RefusalsCarryTheirSentences) {
  struct Refusal {
    std::string typed;
    ShortcutError error;
  };
  const std::vector<Refusal> cases = {
      {"Space+Ctrl", ShortcutError::Unrecognised},
      {"Ctrl+A+B", ShortcutError::Unrecognised},
      {"", ShortcutError::Unrecognised},
      {"Ctrl++A", ShortcutError::Unrecognised},
      {"Ctrl+", ShortcutError::Unrecognised},
      {"Ctrl+F25", ShortcutError::Unrecognised},
      {"Ctrl+F0", ShortcutError::Unrecognised},
      {"Ctrl+F256", ShortcutError::Unrecognised},
      {"Ctrl+Enter", ShortcutError::Unrecognised},
      {"Ctrl+Esc", ShortcutError::Escape},
      {"escape", ShortcutError::Escape},
      {"Ctrl+Shift", ShortcutError::NoKey},
      {"F12", ShortcutError::NeedsModifier},
      {"Shift+A", ShortcutError::NeedsModifier},
      {"Space", ShortcutError::NeedsModifier},
      {"Option+Shift+Cmd+R", ShortcutError::RecordShortcut},
      {"Cmd+Space", ShortcutError::KeptBySystem},
      {"Shift+Cmd+4", ShortcutError::KeptBySystem},
      {"ctrl+shift+super+3", ShortcutError::KeptBySystem},
  };
  for (const auto& c : cases) EXPECT_EQ(canonical(c.typed), std::unexpected(c.error)) << c.typed;

  EXPECT_EQ(message(ShortcutError::Unrecognised), "That is not a shortcut the app understands.");
  EXPECT_EQ(message(ShortcutError::Escape), "Esc is the key that cancels a dictation. Pick another shortcut.");
  EXPECT_EQ(message(ShortcutError::NoKey), "Add a key to the modifiers, like Alt+Space.");
  EXPECT_EQ(message(ShortcutError::NeedsModifier),
            "Use Control, Alt or Super with that key, so it never fires while you type.");
  EXPECT_EQ(message(ShortcutError::RecordShortcut), "That is the record shortcut. Pick another one.");
  EXPECT_EQ(message(ShortcutError::KeptBySystem), "Linux keeps that shortcut for itself. Pick another one.");
}

TEST(DictationShortcutChords, DisplayNamesTheModifiersAndShowsPunctuationAsItself) {
  const std::vector<ChordCase> cases = {
      {"Alt+/", "Alt + /"},
      {"Alt+Space", "Alt + Space"},
      {"Ctrl+Alt+Shift+Space", "Control + Alt + Shift + Space"},
      {"Super+Ctrl+PageDown", "Control + Super + Page Down"},
      {"Ctrl+Quote", "Control + '"},
      {"F13", "F13"},
  };
  for (const auto& c : cases) {
    const auto chord = Chord::parse(c.typed);
    ASSERT_TRUE(chord.has_value()) << c.typed;
    EXPECT_EQ(chord->display(kThisPlatform), c.canonical) << c.typed;
  }
}

TEST(DictationShortcutChords, CommonlyUsedChordsAreWarnedAboutButAccepted) {
  const std::vector<std::pair<std::string, std::optional<std::string_view>>> cases = {
      {"Ctrl+Space", "Linux switches to the previous input source with it."},
      {"Alt+Q", "On Linux, Alt with that key types a character, so that character stops typing."},
      {"Alt+Shift+Slash", "On Linux, Alt with that key types a character, so that character stops typing."},
      {"Cmd+C", "Almost every app uses it for editing."},
      {"Alt+Super+D", "Linux shows and hides the dock with it."},
      {"Cmd+Shift+C", std::nullopt},
      {"Alt+Space", std::nullopt},
      {"Ctrl+Alt+Q", std::nullopt},
  };
  for (const auto& [typed, warning] : cases) {
    const auto chord = Chord::parse_valid(typed);
    ASSERT_TRUE(chord.has_value()) << typed;
    EXPECT_EQ(chord->known_conflict(), warning) << typed;
  }
}

}  // namespace
}  // namespace qarn_dictation::shortcut
