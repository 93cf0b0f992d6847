#include <gtest/gtest.h>

#include "qarn_import/unicode.hpp"

namespace qarn_import::uni {
namespace {

using Views = std::vector<std::string_view>;

TEST(ImportUnicode, LinesAreCutAtTheTextsOwnBreak) {
  struct Case {
    std::string_view text;
    Views lines;
  };
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\r\nb", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},        // old Mac files
      {"a\rb\nc", {"a\rb", "c"}},    // mixed: line feeds only
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_lines(c.text), c.lines) << c.text;
    Views walked;
    LineWalker walker(c.text);
    while (auto line = walker.next()) walked.push_back(*line);
    EXPECT_EQ(walked, c.lines) << c.text;
  }
}

TEST(ImportUnicode, JoinedLinesKeepEveryLineEvenAnEmptyOne) {
  JoinedLines lines;
  EXPECT_TRUE(lines.empty());
  lines.push_back("");
  EXPECT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "");
  lines.push_back("b c");
  lines.push_back("");
  EXPECT_EQ(lines.joined(), "\nb c\n");
  Views seen;
  lines.for_each([&](std::string_view line) { seen.push_back(line); });
  EXPECT_EQ(seen, (Views{"", "b c", ""}));
}

TEST(ImportUnicode, WhiteSpaceIsUnicodesInAsciiToo) {
  for (char32_t c : {U' ', U'\t', U'\n', U'\v', U'\f', U'\r', U'\u00A0', U'\u2003', U'\u3000'})
    EXPECT_TRUE(is_space(c)) << static_cast<std::uint32_t>(c);
  for (char32_t c : {U'\x1C', U'\x1F', U'\0', U'a', U'_', U'\u200B'})
    EXPECT_FALSE(is_space(c)) << static_cast<std::uint32_t>(c);
  EXPECT_EQ(collapse_ws("  a \t b\u00A0\u00A0c\n"), "a b c");
  EXPECT_EQ(word_count("  a \t b\u00A0\u00A0c\n"), 3u);
  EXPECT_EQ(word_count(" \r\n"), 0u);
}

}  // namespace
}  // namespace qarn_import::uni
