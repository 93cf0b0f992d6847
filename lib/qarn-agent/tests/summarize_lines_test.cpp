#include <gtest/gtest.h>

#include <limits>

#include "lib/qarn-core/tests/local_time_support.hpp"
#include "qarn_agent/brain/summarize/lines.hpp"

namespace qarn_agent::brain::summarize {
namespace summarize_lines_test {

using qarn_core::testing::ScopedTz;
using qarn_core::testing::utc_ms;

TEST(SummarizeLines, TurnLineWritesTheTranscriptClock) {
  const struct {
    std::uint64_t at_ms;
    const char* line;
  } cases[] = {
      {0, "[0:00] Speaker 2: We ship on Monday."},
      {754'000, "[12:34] Speaker 2: We ship on Monday."},
      {3'599'999, "[59:59] Speaker 2: We ship on Monday."},
      {3'600'000, "[1:00:00] Speaker 2: We ship on Monday."},
      {4'205'000, "[1:10:05] Speaker 2: We ship on Monday."},
  };
  for (const auto& c : cases) EXPECT_EQ(turn_line({"Speaker 2", "We ship on Monday.", c.at_ms}), c.line);
}

TEST(SummarizeLines, DateLocalUsesTheOffsetInForceAtTheInstant) {
  const std::int64_t noon_utc = utc_ms(2024, 5, 1, 12);
  {
    ScopedTz zone{"Pacific/Kiritimati"};  // UTC+14
    EXPECT_EQ(date_local(noon_utc), "2024-05-02");
  }
  {
    ScopedTz zone{"America/Los_Angeles"};
    EXPECT_EQ(date_local(noon_utc), "2024-05-01");
    // 07:30 UTC is the evening before in winter (UTC-8) and just past
    // midnight in summer (UTC-7).
    EXPECT_EQ(date_local(utc_ms(2024, 1, 15, 7, 30)), "2024-01-14");
    EXPECT_EQ(date_local(utc_ms(2024, 7, 15, 7, 30)), "2024-07-15");
  }
  {
    ScopedTz zone{"UTC"};
    EXPECT_EQ(date_local(-1), "1969-12-31");
    EXPECT_EQ(date_local(0), "1970-01-01");
    // Outside the zone database the date is counted in UTC, not dropped.
    EXPECT_EQ(date_local(std::numeric_limits<std::int64_t>::max()), "292278994-08-17");
    EXPECT_EQ(date_local(std::numeric_limits<std::int64_t>::min()), "-292275055-05-16");
  }
}

}  // namespace summarize_lines_test
}  // namespace qarn_agent::brain::summarize
