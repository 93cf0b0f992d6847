#include "pipeline/speakers/plans.hpp"

#include <gtest/gtest.h>

#include "pipeline/speakers/spans.hpp"
#include "temp_dir.hpp"

namespace qarn_core::pipeline::speakers {
namespace {

using qarn_engine_proto::DiarTurn;
using repo::TrackKind;
using Spans = std::vector<Span>;

TEST(PlanTrackIds, OverlapBelongsToNobodyAndFirstTalkerIsZero) {
  const auto plans = plan_track_ids(TrackKind::Mic, {{10000, 20000, 7}, {0, 12000, 4}});
  ASSERT_EQ(plans.size(), 2u);
  EXPECT_EQ(plans[0].first, 4u);
  EXPECT_EQ(plans[0].second, (SpeakerPlan{"mic:0", {{0, 12000}}, {{0, 10000}}, 10000, TrackKind::Mic}));
  EXPECT_EQ(plans[1].first, 7u);
  EXPECT_EQ(plans[1].second, (SpeakerPlan{"mic:1", {{10000, 20000}}, {{12000, 20000}}, 8000, TrackKind::Mic}));
}

TEST(PlanTrackIds, EmbedSpansTakeTheLongestStretchesWithinTheBudget) {
  // One cluster alone: stretches of 100000, 30000 and 2000 ms, and one of 1499.
  const auto plans = plan_track_ids(TrackKind::System, {{0, 2000, 1},
                                                        {10000, 110000, 1},
                                                        {120000, 150000, 1},
                                                        {160000, 161499, 1},
                                                        {170000, 170000, 2}});
  ASSERT_EQ(plans.size(), 1u) << "a cluster without a turn of positive length gets no plan";
  const auto& plan = plans[0].second;
  EXPECT_EQ(plan.key, "sys:0");
  EXPECT_EQ(plan.talk_ms, 132000u);
  EXPECT_EQ(plan.embed_spans, (Spans{{10000, 110000}, {120000, 140000}}));
  EXPECT_EQ(plan.spans.size(), 4u);
}

TEST(PlanTrackIds, OrdersByFirstStartThenTalkThenEndThenId) {
  struct Case {
    const char* name;
    std::vector<DiarTurn> turns;
    std::vector<std::uint32_t> order;
  } cases[] = {
      {"earliest first", {{500, 900, 1}, {0, 400, 2}}, {2, 1}},
      {"more talk first", {{0, 1000, 1}, {0, 400, 2}, {600, 1400, 2}}, {2, 1}},
      {"earlier end first", {{0, 1000, 1}, {0, 500, 2}, {1500, 2000, 2}}, {1, 2}},
      {"lower id last resort", {{0, 1000, 9}, {0, 1000, 3}}, {3, 9}},
      {"no turns", {}, {}},
      {"only empty turns", {{5, 5, 1}, {9, 3, 2}}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::uint32_t> order;
    for (const auto& [id, plan] : plan_track_ids(TrackKind::Mixed, c.turns)) order.push_back(id);
    EXPECT_EQ(order, c.order) << c.name;
  }
}

TEST(PlanTrackIds, CountsOnlySoloStretchesOfAtLeast1500) {
  EXPECT_EQ(plan_track_ids(TrackKind::Mic, {{0, 1500, 0}})[0].second.talk_ms, 1500u);
  const auto short_only = plan_track_ids(TrackKind::Mic, {{0, 1499, 0}})[0].second;
  EXPECT_EQ(short_only.talk_ms, 0u);
  EXPECT_TRUE(short_only.embed_spans.empty());
  EXPECT_EQ(short_only.key, "mic:0");
}

TEST(MergeIntervals, MergesTouchingAndKeepsEmptySpans) {
  EXPECT_EQ(merge_intervals({{3000, 4000}, {0, 1000}, {1000, 2000}, {5000, 5000}}),
            (Spans{{0, 2000}, {3000, 4000}, {5000, 5000}}));
}

TEST(StoredSpans, WriteAndReadTheColumnText) {
  EXPECT_EQ(format_spans({}), "");
  EXPECT_EQ(format_spans({{0, 1500}, {3000, 4200}}), "0-1500,3000-4200");
  struct Case {
    std::string_view text;
    Spans spans;
  } cases[] = {
      {"", {}},
      {"0-1500,3000-4200,", {{0, 1500}, {3000, 4200}}},
      {",,0-1", {{0, 1}}},
      {" 1-2", {}},
      {"12-", {}},
      {"-5", {}},
      {"7", {}},
      {"1-2-3", {}},
      {"4--5", {}},
      {"++1-2", {}},
      {"18446744073709551616-1", {}},
      {"18446744073709551615-1", {{18446744073709551615u, 1}}},
      {"+7-+9", {{7, 9}}},
      {"5-3,x-1,8-9", {{5, 3}, {8, 9}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_spans(c.text), c.spans) << c.text;
}

TEST(StoredSpans, ReadsEveryKeyOfTheMeeting) {
  qarn_test::TempDir dir;
  auto db = Db::open(dir.path() / "corvane.db");
  ASSERT_TRUE(db) << db.error().message();
  auto read = db->with_conn([](Conn& conn) -> Result<std::pair<std::map<std::string, Spans>, std::map<std::string, Spans>>> {
    QARN_CHECK(conn.execute("INSERT INTO speaker_spans (meeting_id, speaker_key, spans) VALUES "
                            "('m1', 'mic:0', '0-1500,3000-4200'), ('m1', 'sys:1', 'junk'), ('m2', 'you', '1-2')"));
    auto m1 = QARN_TRY(read_spans(conn, "m1"));
    auto none = QARN_TRY(read_spans(conn, "m3"));
    return std::pair(std::move(m1), std::move(none));
  });
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->first, (std::map<std::string, Spans>{{"mic:0", {{0, 1500}, {3000, 4200}}}, {"sys:1", {}}}));
  EXPECT_TRUE(read->second.empty());
}

}  // namespace
}  // namespace qarn_core::pipeline::speakers
