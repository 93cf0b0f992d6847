#include "qarn_core/utf8.hpp"

#include <gtest/gtest.h>

namespace qarn_core {
namespace {

TEST(Utf8, AcceptsOnlyWellFormedSequences) {
  for (std::string_view ok : {"", "plain", "é", "€", "\xf0\x9f\x8e\x99", "\xf4\x8f\xbf\xbf"})
    EXPECT_TRUE(is_valid_utf8(ok)) << ok;
  for (std::string_view bad : {"\xff", "\xc3", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                               "a\x80"})
    EXPECT_FALSE(is_valid_utf8(bad));
}

TEST(Utf8, CountsCharactersAndTrimsUnicodeSpace) {
  EXPECT_EQ(count_code_points("aé€\xf0\x9f\x8e\x99"), 4u);
  EXPECT_EQ(count_code_points("\xff\xfe"), 2u);
  EXPECT_EQ(trim_unicode_space("\t\u2003 a b\u00a0\n"), "a b");
  EXPECT_EQ(trim_unicode_space("\u3000 \u2028"), "");
  EXPECT_EQ(trim_unicode_space("\xff "), "\xff");
}

}  // namespace
}  // namespace qarn_core
