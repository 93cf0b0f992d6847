#include <gtest/gtest.h>

#include <limits>

#include "qarn_sync/hlc.hpp"

namespace qarn_sync {
namespace {

constexpr std::uint32_t kHlcTopCounter = std::numeric_limits<std::uint32_t>::max();

TEST(HlcText, EncodesFixedWidthLowerCaseAndParsesBack) {
  const Hlc clock{1, 2, "abc"};
  EXPECT_EQ(clock.encode(), "0000000000000001-00000002-abc");
  EXPECT_EQ(Hlc::parse("0000000000000001-00000002-abc"), clock);

  const Hlc hyphenated{0x18c2f3a4b5dULL, 0xffffffff, "dev-1-x"};
  EXPECT_EQ(hyphenated.encode(), "0000018c2f3a4b5d-ffffffff-dev-1-x");
  EXPECT_EQ(Hlc::parse(hyphenated.encode()), hyphenated);
}

TEST(HlcText, RefusesEveryOtherShapeWithoutEchoingIt) {
  const std::string cases[] = {
      "000000000000000A-00000002-abc",                      // upper-case digit
      "000000000000001-00000002-abc",                       // 15-digit wall
      "0000000000000001-000000002-abc",                     // 9-digit counter
      "0000000000000001-00000002-",                         // empty device
      "0000000000000001-00000002-" + std::string(65, 'd'),  // 65-byte device
      "0000000000000001-00000002-a b",                      // space in the device
      "0000000000000001-00000002-ab\x7f",                   // DEL in the device
      "0000000000000001-00000002",                          // one hyphen
      "0000000000000001",
      "",
  };
  for (const auto& text : cases) {
    auto parsed = Hlc::parse(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().kind(), SyncError::Kind::Protocol);
    EXPECT_EQ(parsed.error().message(), "not a sync clock value") << text;
  }
  EXPECT_TRUE(Hlc::parse("0000000000000001-00000002-" + std::string(64, 'd')));
}

TEST(HlcOrder, WallThenCounterThenDeviceBytesAndTextOrderAgrees) {
  const Hlc ordered[] = {
      {1, 9, "z"}, {2, 0, "a"}, {2, 1, "a"}, {2, 1, "ab"}, {2, 1, "b"}, {0x100, 0, "a"},
  };
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    EXPECT_LT(ordered[i], ordered[i + 1]) << i;
    EXPECT_LT(ordered[i].encode(), ordered[i + 1].encode()) << i;
  }
  EXPECT_EQ((Hlc{2, 1, "a"}), (Hlc{2, 1, "a"}));
}

TEST(HlcTick, KeepsALeadingWallAndCountsOtherwiseTakesNow) {
  struct Case {
    std::optional<Hlc> last;
    std::uint64_t now;
    Hlc expected;
  };
  const Case cases[] = {
      {std::nullopt, 500, {500, 0, "me"}},
      {Hlc{900, 4, "peer"}, 500, {900, 5, "me"}},                          // wall ahead of now
      {Hlc{500, 4, "peer"}, 500, {500, 5, "me"}},                          // same millisecond
      {Hlc{400, 4, "peer"}, 500, {500, 0, "me"}},                          // clock moved on
      {Hlc{900, kHlcTopCounter, "me"}, 500, {900, kHlcTopCounter, "me"}},  // stops at the top
  };
  for (const auto& c : cases) EXPECT_EQ(Hlc::tick(c.last, c.now, "me"), c.expected) << c.expected.encode();
}

TEST(HlcObserve, TakesTheGreatestWallAndCountsFromWhoHadIt) {
  struct Case {
    std::optional<Hlc> last;
    Hlc received;
    std::uint64_t now;
    Hlc expected;
  };
  const Case cases[] = {
      {Hlc{100, 7, "me"}, {5000, 3, "peer"}, 200, {5000, 4, "me"}},  // received far ahead
      {Hlc{100, 7, "me"}, {50, 3, "peer"}, 200, {200, 0, "me"}},     // now ahead of both
      {Hlc{300, 7, "me"}, {50, 3, "peer"}, 200, {300, 8, "me"}},     // the stored value leads
      {Hlc{300, 7, "me"}, {300, 9, "peer"}, 200, {300, 10, "me"}},   // both equal: the greater counter
      {std::nullopt, {0, 3, "peer"}, 0, {0, 4, "me"}},               // no stored value counts as 0, 0
      {Hlc{300, kHlcTopCounter, "me"}, {300, 1, "peer"}, 0, {300, kHlcTopCounter, "me"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Hlc::observe(c.last, c.received, c.now, "me"), c.expected) << c.expected.encode();
}

}  // namespace
}  // namespace qarn_sync
