#include <gtest/gtest.h>

#include "qarn_core/text/unicode.hpp"

namespace qarn_core {
namespace {

TEST(Isolated, PutsTheValueInAnIsolateThatOnlyItsEndCloses) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/home/me/lib\u202Eenots", "\u2068/home/me/lib\u202Eenots\u2069"},
      {"", "\u2068\u2069"},
      // A close the value did not open would end the isolate early.
      {"a\u2069\u202Eb", "\u2068a\u202Eb\u2069"},
      // Isolates the value opens are closed before its own end.
      {"a\u2067b\u2066c\u2069d", "\u2068a\u2067b\u2066c\u2069d\u2069\u2069"},
      // Bytes that are not UTF-8 pass as they are, a cut-off mark too.
      {"\xFF\xE2\x81", "\u2068\xFF\xE2\x81\u2069"},
  };
  for (const auto& [value, put] : cases) EXPECT_EQ(isolated(value), put) << value;
}

TEST(LetterOrDigit, CountsEveryScriptAndNoPunctuation) {
  struct Case {
    char32_t cp;
    bool expected;
  };
  const Case cases[] = {
      {U'a', true},  {U'Z', true},  {U'7', true},      {U'é', true},      {U'ж', true},  {U'中', true},
      {U'٣', true},  {U'Ⅻ', true},  {U'_', false},     {U' ', false},     {U'*', false}, {U'\u3000', false},
      {U'…', false}, {U'-', false}, {U'\U0001F600', false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_letter_or_digit(c.cp), c.expected) << static_cast<std::uint32_t>(c.cp);
}

TEST(UpperFirst, UpperCasesOnlyTheFirstCharacterByTheFullRules) {
  EXPECT_EQ(unicode_upper_first("a title holds a tab"), "A title holds a tab");
  EXPECT_EQ(unicode_upper_first("élan"), "Élan");
  EXPECT_EQ(unicode_upper_first("ßig"), "SSig");
  EXPECT_EQ(unicode_upper_first("ǆx"), "Ǆx");
  EXPECT_EQ(unicode_upper_first("Already"), "Already");
  EXPECT_EQ(unicode_upper_first("1 tag"), "1 tag");
  EXPECT_EQ(unicode_upper_first(""), "");
  EXPECT_EQ(unicode_upper_first("\xFF" "abc"), "\xFF" "abc");
}

}  // namespace
}  // namespace qarn_core
