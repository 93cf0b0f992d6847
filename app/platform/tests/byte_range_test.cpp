#include <gtest/gtest.h>

#include "../src/byte_range.hpp"

namespace corvane::platform {
namespace {

using byte_range::Answer;
using byte_range::Kind;

TEST(ByteRange, AnswersEachFormOfRangeForAFileOfAThousandBytes) {
  constexpr std::uint64_t kSize = 1000;
  const Answer whole{Kind::Whole, 0, 999};
  const Answer none{Kind::Unsatisfiable, 0, 0};
  const struct {
    std::optional<std::string_view> header;
    Answer expected;
  } cases[] = {
      {std::nullopt, whole},
      {"bytes=0-99", {Kind::Part, 0, 99}},
      {"bytes=500-", {Kind::Part, 500, 999}},                  // open-ended, as the player seeks
      {"bytes=-100", {Kind::Part, 900, 999}},                  // the last hundred
      {"bytes=-5000", {Kind::Part, 0, 999}},                   // a suffix longer than the file
      {"bytes=900-5000", {Kind::Part, 900, 999}},              // a last byte past the end is the end
      {"bytes=999-999", {Kind::Part, 999, 999}},
      {"Bytes=10-19 ", {Kind::Part, 10, 19}},
      {"BYTES=0-9", {Kind::Part, 0, 9}},
      {"bytes= 0 - 9 ", {Kind::Part, 0, 9}},
      {"bytes=0-18446744073709551615", {Kind::Part, 0, 999}},  // the largest last byte there is
      {"bytes =10-19", whole},
      {"bytes=1000-", none},                                   // starts past the end
      {"bytes=2000-3000", none},
      {"bytes=-0", none},
      // Not a range the server reads: the whole file, as if none was sent.
      {"bytes=5-2", whole},
      {"bytes=99-0", whole},
      {"garbage", whole},
      {"items=0-9", whole},
      {"bytes=0-18446744073709551616", whole},
      {"bytes=0-1,5-6", whole},
      {"items=0-10", whole},
      {"bytes=", whole},
      {"bytes=-", whole},
      {"bytes=abc-", whole},
      {"bytes=+5-10", whole},
      {"bytes=1 0-20", whole},
      {"bytes=99999999999999999999999-", whole},
      {"", whole},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(byte_range::answer(c.header, kSize), c.expected) << (c.header ? *c.header : "(none)");
  }
}

TEST(ByteRange, AnEmptyFileHasNoBytesToGive) {
  EXPECT_EQ(byte_range::answer(std::nullopt, 0), (Answer{Kind::Whole, 0, 0}));
  EXPECT_EQ(byte_range::answer("bytes=0-", 0).kind, Kind::Unsatisfiable);
  EXPECT_EQ(byte_range::answer("bytes=-10", 0).kind, Kind::Unsatisfiable);
}

}  // namespace
}  // namespace corvane::platform
