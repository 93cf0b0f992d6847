// The orders of the import plan's pairing: candidates for a meeting, the
// drop order, the skipped list and the planned meetings.
#include <gtest/gtest.h>

#include "qarn_core/importer/plan_order.hpp"

namespace qarn_core::importer::pair {
namespace plan_order_test {

using qarn_import::Date;

scan::Item item_of(scan::Bundle bundle) {
  scan::Item item;
  item.bundle = bundle;
  return item;
}

TEST(ImporterPlanOrder, RanksItemsByTranscriptFormat) {
  scan::Item item;
  const std::pair<qarn_import::Format, std::uint8_t> cases[] = {
      {qarn_import::Format::Markdown, 0}, {qarn_import::Format::Vibe, 1}, {qarn_import::Format::Meetily, 1},
      {qarn_import::Format::Vtt, 2},      {qarn_import::Format::Text, 3}, {qarn_import::Format::Otter, 3},
      {qarn_import::Format::Srt, 4},      {qarn_import::Format::Docx, 4}, {qarn_import::Format::Json, 4},
  };
  for (const auto& [format, rank] : cases) {
    qarn_import::Transcript transcript;
    transcript.format = format;
    item.parsed = transcript;
    EXPECT_EQ(item_rank(item), rank) << qarn_import::format_name(format);
  }
  item.parsed = scan::Audio{"m4a"};
  EXPECT_EQ(item_rank(item), 9);
}

TEST(ImporterPlanOrder, ChoosesByRankTagDayTimeThenIndex) {
  const scan::Item single = item_of(scan::Bundle::Single);
  const auto may = [](unsigned day) { return Date::make(2024, 5, day); };
  const std::int64_t hour = 3'600'000;
  const std::vector<Info> infos = {
      {0, may(1), 10 * hour, &single},         // 0: the reference
      {4, may(1), 10 * hour, &single},         // 1: srt on the day
      {0, may(20), std::nullopt, &single},     // 2: markdown far away
      {3, may(2), 10 * hour, &single},         // 3: a day away
      {3, std::nullopt, 10 * hour, &single},   // 4: no date
      {3, may(1), 12 * hour, &single},         // 5: on the day, two hours off
      {3, may(1), 9 * hour, &single},          // 6: on the day, an hour off
      {3, may(1), std::nullopt, &single},      // 7: on the day, no start
      {3, may(1), 11 * hour, &single},         // 8: ties with 6
      {3, may(1), 9 * hour, &single},          // 9: tag 1
  };
  std::vector<Candidate> candidates = {{0, 1}, {0, 9}, {0, 8}, {0, 7}, {0, 6}, {0, 5}, {0, 4}, {0, 3}, {0, 2}};
  candidates[1].tag = 1;
  sort_candidates(candidates, infos, 0);
  std::vector<std::size_t> order;
  for (const auto& c : candidates) order.push_back(c.index);
  // Markdown before srt whatever the dates; then tag; then day, time, index.
  EXPECT_EQ(order, (std::vector<std::size_t>{2, 6, 8, 5, 7, 3, 4, 9, 1}));
}

TEST(ImporterPlanOrder, TimeDistanceDoesNotOverflow) {
  const scan::Item single = item_of(scan::Bundle::Single);
  const std::vector<Info> infos = {
      {3, std::nullopt, std::numeric_limits<std::int64_t>::min(), &single},
      {3, std::nullopt, std::numeric_limits<std::int64_t>::max(), &single},
      {3, std::nullopt, 0, &single},
  };
  std::vector<Candidate> candidates = {{0, 1}, {0, 2}};
  sort_candidates(candidates, infos, 0);
  EXPECT_EQ(candidates, (std::vector<Candidate>{{0, 2}, {0, 1}}));
}

TEST(ImporterPlanOrder, ConsidersBundlesBeforeSingleFilesWhenDropping) {
  const scan::Item single = item_of(scan::Bundle::Single), meetily = item_of(scan::Bundle::Meetily),
                   pair = item_of(scan::Bundle::AudioPair);
  std::vector<Info> infos(8, Info{9, std::nullopt, std::nullopt, &single});
  infos[7].item = &meetily;
  infos[4].item = &pair;
  EXPECT_EQ(drop_order(infos), (std::vector<std::size_t>{4, 7, 0, 1, 2, 3, 5, 6}));
}

TEST(ImporterPlanOrder, ListsSkippedEntriesInItemOrder) {
  std::vector<std::pair<std::size_t, std::string>> entries = {{5, "e"}, {1, "a"}, {5, "f"}, {0, "z"}};
  EXPECT_EQ(in_item_order(std::move(entries)), (std::vector<std::string>{"z", "a", "e", "f"}));
}

TEST(ImporterPlanOrder, ListsPlannedMeetingsByStartThenKey) {
  const auto exact = [](std::int64_t ms) { return Started{Precision::Exact, ms, std::nullopt, "1970-01-01"}; };
  const auto meeting = [](std::string key, std::optional<Started> started) {
    PlannedMeeting m;
    m.key = std::move(key);
    m.started = std::move(started);
    return m;
  };
  // An unreadable start counts as none.
  const Started broken{Precision::Local, std::nullopt, "garbage", "2024-03-05"};
  std::vector<PlannedMeeting> meetings = {
      meeting("b", std::nullopt), meeting("z", exact(200)), meeting("a", broken),   meeting("y", exact(100)),
      meeting("c", exact(200)),   meeting("ab", std::nullopt),
  };
  std::ranges::stable_sort(meetings, planned_before);
  std::vector<std::string> keys;
  for (const auto& m : meetings) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"y", "c", "z", "a", "ab", "b"}));
}

}  // namespace plan_order_test
}  // namespace qarn_core::importer::pair
