#include <gtest/gtest.h>

#include "qarn_import/timing.hpp"

namespace qarn_import::timing {
namespace {

using Span = std::pair<std::int64_t, std::int64_t>;

TranscriptTurn turn(std::optional<std::int64_t> start, std::string text, std::optional<std::int64_t> end = {}) {
  return {std::nullopt, start, end, std::move(text)};
}

std::vector<Span> spans(const Transcript& t) {
  std::vector<Span> out;
  for (const auto& turn : t.turns) out.emplace_back(*turn.start_ms, *turn.end_ms);
  return out;
}

TEST(ImportTiming, FillsGapsFromNeighboursAndEndsAtTheDuration) {
  Transcript t;
  t.turns = {turn(0, "one two three"), turn(std::nullopt, "one two three"), turn(10'000, "one two three")};
  Transcript with_duration = t;
  with_duration.duration_ms = 30'000;
  finish_timing(t);
  EXPECT_EQ(spans(t), (std::vector<Span>{{0, 1'200}, {1'200, 10'000}, {10'000, 11'200}}));
  EXPECT_TRUE(t.timed);
  finish_timing(with_duration);
  EXPECT_EQ(spans(with_duration).back(), (Span{10'000, 30'000}));
}

TEST(ImportTiming, AnEstimatedStartNeverPassesTheNextKnownStart) {
  Transcript t;
  t.turns = {turn(0, "a b c d e f g h i j"), turn(std::nullopt, "x"), turn(1'000, "y")};
  finish_timing(t);
  EXPECT_EQ(spans(t), (std::vector<Span>{{0, 1'000}, {1'000, 1'000}, {1'000, 1'400}}));
}

TEST(ImportTiming, SortsStablyAndRepairsEndsBeforeStarts) {
  Transcript t;
  t.turns = {turn(5'000, "late"), turn(1'000, "first"), turn(1'000, "second", 500)};
  finish_timing(t);
  ASSERT_EQ(t.turns.size(), 3u);
  EXPECT_EQ(t.turns[0].text, "first");
  EXPECT_EQ(t.turns[1].text, "second");
  EXPECT_EQ(spans(t), (std::vector<Span>{{1'000, 1'000}, {1'000, 1'000}, {5'000, 5'400}}));
}

TEST(ImportTiming, UntimedTurnsAreSpreadByWordCountAndScaledToTheDuration) {
  Transcript t;
  t.turns = {turn(std::nullopt, "a"), turn(std::nullopt, "a b", 99), turn(std::nullopt, ""),
             turn(std::nullopt, "a b c d e")};
  Transcript scaled = t;
  scaled.duration_ms = 7'200;
  finish_timing(t);
  EXPECT_EQ(spans(t), (std::vector<Span>{{0, 400}, {400, 1'200}, {1'200, 1'600}, {1'600, 3'600}}));
  EXPECT_FALSE(t.timed);
  finish_timing(scaled);
  EXPECT_EQ(spans(scaled), (std::vector<Span>{{0, 800}, {800, 2'400}, {2'400, 3'200}, {3'200, 7'200}}));
  EXPECT_FALSE(scaled.timed);
}

TEST(ImportTiming, ATranscriptWithoutTurnsIsUntimed) {
  Transcript t;
  t.timed = true;
  finish_timing(t);
  EXPECT_TRUE(t.turns.empty());
  EXPECT_FALSE(t.timed);
}

}  // namespace
}  // namespace qarn_import::timing
