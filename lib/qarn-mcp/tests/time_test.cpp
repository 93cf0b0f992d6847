#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "qarn_mcp/time.hpp"

namespace qarn_mcp::time {
namespace {

TEST(McpTime, IsoWritesUtcWithMillisecondsAndFloorsBefore1970) {
  const struct {
    std::int64_t ms;
    std::string text;
  } cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1500, "1970-01-01T00:00:01.500Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
      {-86'400'000, "1969-12-31T00:00:00.000Z"},
      {1'793'104'200'000, "2026-10-27T12:30:00.000Z"},
      {-62'167'219'200'000, "0000-01-01T00:00:00.000Z"},
      {253'402'300'799'999, "9999-12-31T23:59:59.999Z"},
      // Past what RFC 3339 can write: the number itself.
      {253'402'300'800'000, "253402300800000"},
      {-62'167'219'200'001, "-62167219200001"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
  };
  for (const auto& c : cases) EXPECT_EQ(iso(c.ms), c.text) << c.ms;
}

TEST(McpTime, ParseReadsTheSixFormsAsUtcUnlessAnOffsetIsGiven) {
  constexpr std::int64_t kDay = 1'793'059'200'000;  // 2026-10-27T00:00:00Z
  constexpr std::int64_t kHalfPastTwo = kDay + (14 * 60 + 30) * 60'000;
  const struct {
    std::string text;
    std::optional<std::int64_t> ms;
  } cases[] = {
      {"1970-01-01T00:00:00.000Z", 0},
      {"2026-10-27T14:30:00+02:00", kDay + (12 * 60 + 30) * 60'000},
      {"2026-10-27t14:30:00z", kHalfPastTwo},
      {"2026-10-27T14:30:00.1239-01:30", kHalfPastTwo + 123 + 90 * 60'000},
      {"2026-10-27T14:30:00", kHalfPastTwo},
      {"2026-10-27T14:30:00.5", kHalfPastTwo + 500},
      {"2026-10-27T14:30", kHalfPastTwo},
      {"2026-10-27 14:30", kHalfPastTwo},
      {"2026-10-27 14:30:00", kHalfPastTwo},
      {"  2026-10-27\n", kDay},
      {"2026-1-5", 1'767'571'200'000},
      // Nothing else reads.
      {"27.10.2026", std::nullopt},
      {"", std::nullopt},
      {"2026-10-27T14", std::nullopt},
      {"2026-02-30", std::nullopt},
      {"2026-10-27T24:00", std::nullopt},
      {"2026-10-27T14:30:00+2:00", std::nullopt},
      {"2026-10-27T14:30:00.", std::nullopt},
      {"2026-10-27 garbage", std::nullopt},
      {"tomorrow", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.ms) << c.text;
}

TEST(McpTime, ParseReadsWhatIsoWrites) {
  for (std::int64_t ms : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1'793'104'200'123}})
    EXPECT_EQ(parse(iso(ms)), ms);
}

}  // namespace
}  // namespace qarn_mcp::time
