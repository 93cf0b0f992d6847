#include <gtest/gtest.h>

#include "../src/refusal_tally.hpp"

namespace corvane::platform {
namespace {

using Kind = RefusalTally::Kind;
using Counts = RefusalTally::Counts;
using std::chrono::seconds;

TEST(RefusalTally, WritesTheFirstRefusalAndThenOneLineAMinuteAtMost) {
  RefusalTally tally(std::chrono::minutes(1));
  const RefusalTally::Clock::time_point start{};
  EXPECT_EQ(tally.add(Kind::Request, start), (Counts{.requests = 1}));
  EXPECT_EQ(tally.due(), std::nullopt);
  // A flood within the minute is held back and counted.
  for (int i = 0; i < 9999; ++i) EXPECT_EQ(tally.add(Kind::Request, start + seconds(10)), std::nullopt);
  EXPECT_EQ(tally.add(Kind::Stranger, start + seconds(20)), std::nullopt);
  EXPECT_EQ(tally.add(Kind::Crowded, start + seconds(30)), std::nullopt);
  EXPECT_EQ(tally.due(), start + seconds(60));
  EXPECT_EQ(tally.take_due(start + seconds(59)), std::nullopt);
  EXPECT_EQ(tally.take_due(start + seconds(60)), (Counts{.requests = 9999, .strangers = 1, .crowded = 1}));
  EXPECT_EQ(tally.due(), std::nullopt);
  // Held back again until a minute after that line, then written with the
  // refusal that finds the minute over.
  EXPECT_EQ(tally.add(Kind::Stranger, start + seconds(90)), std::nullopt);
  EXPECT_EQ(tally.add(Kind::Stranger, start + seconds(121)), (Counts{.strangers = 2}));
  EXPECT_EQ(tally.take_due(start + seconds(500)), std::nullopt);
}

TEST(RefusalTally, NamesWhatItCounted) {
  const struct {
    Counts counts;
    std::string line;
  } cases[] = {
      {{.requests = 1}, "media: refused a request"},
      {{.requests = 9999}, "media: refused 9999 requests"},
      {{.strangers = 1}, "media: refused a connection from another user"},
      {{.requests = 2, .strangers = 30}, "media: refused 2 requests and 30 connections from other users"},
      {{.crowded = 1}, "media: refused a connection beyond the limit"},
      {{.requests = 1, .strangers = 2, .crowded = 3},
       "media: refused a request, 2 connections from other users and 3 connections beyond the limit"},
  };
  for (const auto& c : cases) EXPECT_EQ(RefusalTally::line(c.counts), c.line);
}

}  // namespace
}  // namespace corvane::platform
