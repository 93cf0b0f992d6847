#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "qarn_support/utf8.hpp"

namespace qarn_support {
namespace {

TEST(ValidUtf8, RefusesCutOffOverlongSurrogateAndOutOfRangeSequences) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},           {"plain", true},         {"ä€😀", true},         {"\xc3", false},
      {"\xc0\xaf", false},  {"\xed\xa0\x80", false}, {"\xf4\x90\x80\x80", false}, {"\x80", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(is_valid_utf8(text), valid) << ::testing::PrintToString(text);
}

// Every byte outside a well-formed sequence becomes one U+FFFD of its own,
// so a cut-off sequence before a letter keeps the letter.
TEST(LossyUtf8, ReplacesEachByteOutsideAWellFormedSequence) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"caf\xc3\xa9\xff", "caf\xc3\xa9\xEF\xBF\xBD"},
      {"/d/\xffx", "/d/\xEF\xBF\xBDx"},
      {"\xe2\x82" "A", "\xEF\xBF\xBD\xEF\xBF\xBD" "A"},                  // cut-off euro sign
      {"\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"},                          // overlong slash
      {"\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},          // surrogate
      {"\xf4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"😀\x80😀", "😀\xEF\xBF\xBD😀"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(lossy_utf8(bytes), text) << ::testing::PrintToString(bytes);
    EXPECT_TRUE(is_valid_utf8(lossy_utf8(bytes)));
  }
}

// A maximal subpart (the longest start of a well-formed sequence) becomes
// one U+FFFD, as ICU reads it; a byte that starts nothing is one of its own.
TEST(LossyUtf8, ReplacesEachMaximalSubpartOnceWhenAskedTo) {
  constexpr std::string_view kMark = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"t\xff.wav", "t" + std::string(kMark) + ".wav"},
      {"\xe2\x82" "A", std::string(kMark) + "A"},                          // cut-off euro sign
      {"\xf0\x9f\x98", std::string(kMark)},                               // cut-off emoji at the end
      {"\xf0\x80\x80", std::string(kMark) + std::string(kMark) + std::string(kMark)},  // F0 takes no 80
      {"\xed\xa0\x80", std::string(kMark) + std::string(kMark) + std::string(kMark)},  // surrogate
      {"\xc0\xaf", std::string(kMark) + std::string(kMark)},               // C0 starts nothing
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const auto& [bytes, text] : cases)
    EXPECT_EQ(lossy_utf8(bytes, Replacement::maximal_subpart), text) << ::testing::PrintToString(bytes);
}

TEST(CodePoints, DecodeAndEncodeRoundTripAtEveryLength) {
  const std::string text = "a\u00e9\u20ac\U0001F600";
  std::string again;
  std::size_t pos = 0;
  std::u32string decoded;
  while (pos < text.size()) decoded += next_code_point(text, pos);
  EXPECT_EQ(decoded, U"a\u00e9\u20ac\U0001F600");
  for (char32_t cp : decoded) append_code_point(again, cp);
  EXPECT_EQ(again, text);

  pos = 0;
  EXPECT_EQ(next_code_point("\xe2\x82" "A", pos), kInvalidCodePoint);
  EXPECT_EQ(pos, 1u);
}

TEST(WhiteSpace, FollowsTheUnicodeProperty) {
  for (char32_t cp : {U'\t', U'\n', U'\r', U' ', U'\u0085', U'\u00a0', U'\u2003', U'\u2028', U'\u202f', U'\u3000'})
    EXPECT_TRUE(is_white_space(cp)) << static_cast<std::uint32_t>(cp);
  for (char32_t cp : {U'a', U'\u200b', U'\ufeff', U'\u00ad', kInvalidCodePoint})
    EXPECT_FALSE(is_white_space(cp)) << static_cast<std::uint32_t>(cp);
}

TEST(Controls, TheControlAndBidirectionalRangesEndWhereUnicodeEndsThem) {
  for (char32_t cp : {U'\0', U'\x1f', U'\x7f', U'\u0080', U'\u009f'})
    EXPECT_TRUE(is_control(cp)) << static_cast<std::uint32_t>(cp);
  for (char32_t cp : {U' ', U'~', U'\u00a0', U'\u202e'}) EXPECT_FALSE(is_control(cp)) << static_cast<std::uint32_t>(cp);
  for (char32_t cp : {U'\u061c', U'\u200e', U'\u200f', U'\u202a', U'\u202e', U'\u2066', U'\u2069'})
    EXPECT_TRUE(is_bidi_control(cp)) << static_cast<std::uint32_t>(cp);
  for (char32_t cp : {U'\u061b', U'\u200d', U'\u2029', U'\u202f', U'\u2065', U'\u206a', U'a'})
    EXPECT_FALSE(is_bidi_control(cp)) << static_cast<std::uint32_t>(cp);
}

TEST(Controls, ATextHoldsOnlyTheControlsItsCallerAllows) {
  struct Case {
    std::string_view text;
    std::u32string_view allowed;
    bool holds;
    std::string_view stripped;
  };
  const Case cases[] = {
      {"plain \u00e9 \u202e", U"", false, "plain \u00e9 \u202e"},
      {"a\tb\nc", U"", true, "abc"},
      {"a\tb\nc", U"\t\n", false, "a\tb\nc"},
      {"a\r\nb", U"\t\n", true, "a\nb"},
      {{"nul\0", 4}, U"\t\n", true, "nul"},
      {"del\x7f esc\x1b[0m", U"\t\n", true, "del esc[0m"},
      // C1 controls by code point: U+009B is a terminal's CSI, U+0085 next line.
      {"csi\u009b31m nel\u0085", U"\t\n", true, "csi31m nel"},
      // A stray byte that reads as a C1 code unit elsewhere is no control.
      {"\x9b\x85", U"", false, "\x9b\x85"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(holds_control(c.text, c.allowed), c.holds) << c.text;
    EXPECT_EQ(strip_controls(c.text, c.allowed), c.stripped) << c.text;
  }
}

TEST(FirstChars, CountsScalarValuesNotBytes) {
  EXPECT_EQ(first_chars("abcdef", 3), "abc");
  EXPECT_EQ(first_chars("abc", 3), "abc");
  EXPECT_EQ(first_chars("abc", 10), "abc");
  EXPECT_EQ(first_chars("äöü€😀x", 5), "äöü€😀");
  EXPECT_EQ(first_chars("äöü", 0), "");
}

}  // namespace
}  // namespace qarn_support
