#include "qarn_core/pipeline/merge.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qarn_core/library/ulid.hpp"
#include "qarn_core/pipeline/turns.hpp"

namespace qarn_core::pipeline {
namespace {

using repo::TrackKind;
using repo::WordRow;

WordRow row(std::string text, std::int64_t start, std::int64_t end, TrackKind kind = TrackKind::Mic,
            std::optional<std::string> speaker = std::string("you")) {
  return WordRow{kind, 0, start, end, std::move(text), std::nullopt, std::move(speaker)};
}

std::vector<std::string> texts(const std::vector<WordRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.text);
  return out;
}

std::vector<std::int64_t> indexes(const std::vector<WordRow>& rows) {
  std::vector<std::int64_t> out;
  for (const auto& r : rows) out.push_back(r.idx);
  return out;
}

TEST(MergeToRows, SortsNumbersAndBoundsWords) {
  constexpr auto kHuge = std::numeric_limits<std::uint64_t>::max();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  std::vector<qarn_engine_proto::Word> words = {
      {"late", 9000, 13000, 0.5f},               // 4000 ms long: cut to 2500
      {"backwards", 5000, 4000, std::nanf("")},  // ends before it starts; NaN confidence
      {"first", 0, 100, std::numeric_limits<float>::infinity()},
      {"huge", kHuge, kHuge, 0.25f},
  };
  auto rows = merge::to_rows(std::move(words), TrackKind::System, "others");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (WordRow{TrackKind::System, 0, 0, 100, "first", std::nullopt, "others"}));
  EXPECT_EQ(rows[1], (WordRow{TrackKind::System, 1, 5000, 5000, "backwards", std::nullopt, "others"}));
  EXPECT_EQ(rows[2], (WordRow{TrackKind::System, 2, 9000, 11500, "late", 0.5f, "others"}));
  EXPECT_EQ(rows[3], (WordRow{TrackKind::System, 3, kMax, kMax, "huge", 0.25f, "others"}));
}

TEST(MergeDedupBleed, DropsMicrophoneCopiesOfNearbySystemWords) {
  std::vector<WordRow> system = {row("hello", 10000, 10300, TrackKind::System), row("...", 20000, 20100, TrackKind::System),
                                 row("there", 30000, 30300, TrackKind::System)};
  std::vector<WordRow> mic = {
      row("Hello,", 10200, 10500),  // same letters, 200 ms later: a copy
      row("hello", 10301, 10600),   // 301 ms after: outside the window
      row("--", 20000, 20100),      // no letters: never a copy
      row("there", 29700, 30000),   // exactly 300 ms before: inside
      row("mine", 40000, 40200),
  };
  auto kept = merge::dedup_bleed(mic, system);
  EXPECT_EQ(texts(kept), (std::vector<std::string>{"hello", "--", "mine"}));
  EXPECT_EQ(indexes(kept), (std::vector<std::int64_t>{0, 1, 2}));

  // Renumbered even when nothing was removed.
  std::vector<WordRow> odd = {row("a", 0, 1), row("b", 5, 6)};
  odd[0].idx = 7;
  odd[1].idx = 9;
  EXPECT_EQ(indexes(merge::dedup_bleed(odd, {})), (std::vector<std::int64_t>{0, 1}));
}

TEST(MergeDedupBleed, JaroWinklerFollowsTheStandardMeasure) {
  EXPECT_NEAR(merge::jaro_winkler(U"martha", U"marhta"), 0.9611, 1e-4);
  EXPECT_NEAR(merge::jaro_winkler(U"dwayne", U"duane"), 0.84, 1e-4);
  EXPECT_NEAR(merge::jaro_winkler(U"dixon", U"dicksonx"), 0.8133, 1e-4);
  EXPECT_EQ(merge::jaro_winkler(U"abc", U"xyz"), 0.0);
  EXPECT_EQ(merge::jaro_winkler(U"same", U"same"), 1.0);
}

TEST(MergeDropSpans, DropsMicrophoneWordsInsideDictationSpans) {
  std::vector<WordRow> rows = {row("a", 0, 100), row("edge", 900, 1100), row("sys", 1000, 1000, TrackKind::System),
                               row("after", 2001, 2001), row("end", 1900, 2100)};
  auto kept = merge::drop_spans(rows, {{1000, 2000}});
  // "edge" has its midpoint on the span's start, "end" on its end.
  EXPECT_EQ(texts(kept), (std::vector<std::string>{"a", "sys", "after"}));
  EXPECT_EQ(indexes(kept), (std::vector<std::int64_t>{0, 1, 2}));

  std::vector<WordRow> numbered = {row("a", 0, 100), row("b", 200, 300)};
  numbered[0].idx = 4;
  numbered[1].idx = 8;
  EXPECT_EQ(indexes(merge::drop_spans(numbered, {})), (std::vector<std::int64_t>{4, 8}));
  EXPECT_EQ(indexes(merge::drop_spans(numbered, {{5000, 6000}})), (std::vector<std::int64_t>{4, 8}));
}

TEST(Turns, JoinWordsOfOneSpeakerAcrossShortPauses) {
  std::vector<WordRow> rows = {
      row("one", 0, 500),
      row("two", 1500, 1800),    // 1000 ms after the turn's end: joins
      row("other", 1900, 2000, TrackKind::System, "others"),  // another track: skipped
      row("three", 2801, 3000),  // 1001 ms: a new turn
      row("four", 3100, 3200, TrackKind::Mic, std::nullopt),  // another key: a new turn
      row("five", 3300, 3400, TrackKind::Mic, std::nullopt),
      row("six", 3000, 3100, TrackKind::Mic, std::nullopt),  // overlaps: joins, end stays
  };
  auto turns = turns::build(rows, TrackKind::Mic);
  ASSERT_EQ(turns.size(), 3u);
  EXPECT_EQ(turns[0].text, "one two");
  EXPECT_EQ(turns[0].end_ms, 1800);
  EXPECT_EQ(turns[1].text, "three");
  EXPECT_EQ(turns[2].text, "four five six");
  EXPECT_EQ(turns[2].speaker_key, std::nullopt);
  EXPECT_EQ(turns[2].start_ms, 3100);
  EXPECT_EQ(turns[2].end_ms, 3400);
  EXPECT_TRUE(is_ulid(turns[0].id));
  EXPECT_NE(turns[0].id, turns[1].id);
}

TEST(Turns, KeepNoControlCharactersOfTheEnginesWords) {
  // U+0002 and U+0003 mark the search's hits; DEL and the C1 controls are
  // control characters too.
  const std::vector<WordRow> rows = {row("we\x02\x7f", 0, 100), row("\x03" "agreed\x07\u009b", 200, 300)};
  EXPECT_EQ(turns::build(rows, TrackKind::Mic).at(0).text, "we agreed");
}

}  // namespace
}  // namespace qarn_core::pipeline
