#include <gtest/gtest.h>

#include "qarn_support/text.hpp"

namespace qarn_support {
namespace {

TEST(Trim, RemovesAsciiAndUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"  Ada  ", "Ada"},
      {"\t\n Ada Lovelace \r\n", "Ada Lovelace"},
      {"\u00a0Ada\u3000", "Ada"},           // no-break and ideographic space
      {"\u2003 Ada \u202f", "Ada"},         // em space, narrow no-break space
      {"   ", ""},
      {"", ""},
      {"Zoë", "Zoë"},                       // a multi-byte letter at the end stays
      {"\xc3", "\xc3"},                     // a cut-off character is not space
      {"a\u00a0b", "a\u00a0b"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(SplitSpace, GivesTheNonEmptyPiecesBetweenRunsOfWhiteSpace) {
  EXPECT_EQ(split_space("  NEAR(a \u3000 b)\t\"c "), (std::vector<std::string_view>{"NEAR(a", "b)", "\"c"}));
  EXPECT_TRUE(split_space(" \u00a0\n").empty());
  EXPECT_TRUE(split_space("").empty());
  EXPECT_EQ(split_space("one"), std::vector<std::string_view>{"one"});
  // A byte that does not decode belongs to its piece; it does not separate.
  EXPECT_EQ(split_space("a\xe2 b\u00e9"), (std::vector<std::string_view>{"a\xe2", "b\u00e9"}));
}

}  // namespace
}  // namespace qarn_support
