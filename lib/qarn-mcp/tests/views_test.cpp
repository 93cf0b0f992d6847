#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

#include "qarn_mcp/store/views.hpp"

namespace qarn_mcp::store {
namespace {

using nlohmann::json;

std::vector<std::string> views_test_keys(const json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

MeetingView views_test_meeting() {
  MeetingView view;
  view.id = "01HZ8X9K2M4N6P8Q0R2S4T6V8W";
  view.started_at = "2026-10-27T12:30:00.000Z";
  view.source = "zoom";
  view.status = "ready";
  view.speakers = {{"S1", "Speaker 1", "Speaker 1", std::nullopt, std::nullopt, false, 1200}};
  view.turn_count = 3;
  return view;
}

TEST(McpViews, MeetingLeavesOutWordsAndErrorButWritesNullForCollectionAndSummary) {
  json without = serialize(views_test_meeting());
  EXPECT_FALSE(without.contains("words"));
  EXPECT_FALSE(without.contains("error"));
  EXPECT_TRUE(without.at("collection").is_null());
  EXPECT_TRUE(without.at("summary").is_null());
  EXPECT_EQ(without.at("turns"), json::array());
  EXPECT_EQ(without.at("turn_count"), 3);
  // Printed alphabetically, whatever the field order.
  EXPECT_EQ(views_test_keys(without).front(), "agent");
  // A speaker with no state and no person has only its five members.
  EXPECT_EQ(without.at("speakers").at(0),
            json({{"key", "S1"}, {"name", "Speaker 1"}, {"label", "Speaker 1"}, {"is_owner", false}, {"talk_ms", 1200}}));

  MeetingView asked = views_test_meeting();
  asked.words.emplace();
  asked.error = "The engine stopped.";
  asked.collection = CollectionRef{"c1", "Standups", "Work"};
  json with = serialize(asked);
  EXPECT_EQ(with.at("words"), json::array());
  EXPECT_EQ(with.at("error"), "The engine stopped.");
  EXPECT_EQ(with.at("collection"), json({{"id", "c1"}, {"name", "Standups"}, {"top_level", "Work"}}));
  EXPECT_EQ(views_test_keys(with).back(), "words");
}

TEST(McpViews, ConfidenceIsWidenedAndNullWhenNotFinite) {
  const struct {
    std::optional<float> conf;
    std::string printed;
  } cases[] = {
      {0.5f, "0.5"},
      {0.9f, "0.8999999761581421"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {std::numeric_limits<float>::infinity(), "null"},
      {std::nullopt, "null"},
  };
  for (const auto& c : cases) {
    json word = serialize(WordView{std::nullopt, 10, 20, "hello", c.conf});
    EXPECT_EQ(word.at("conf").dump(), c.printed);
    EXPECT_TRUE(word.at("speaker_key").is_null());
  }
}

TEST(McpViews, OptionalMembersAreLeftOutOrNullAsEachRecordSays) {
  json hit = serialize(SearchItem{"m1", std::nullopt, std::nullopt, "**plan**", std::nullopt, "title"});
  EXPECT_EQ(views_test_keys(hit),
            (std::vector<std::string>{"match_in", "meeting_id", "snippet", "start_ms", "started_at", "title"}));
  EXPECT_TRUE(hit.at("title").is_null());

  EXPECT_EQ(serialize(EvidenceResult{"e1"}), json({{"id", "e1"}}));
  EXPECT_EQ(serialize(EvidenceResult{"e1", "q1", "p1"}),
            json({{"id", "e1"}, {"question_id", "q1"}, {"guess_person_id", "p1"}}));

  MeetingItem row{"m1", std::nullopt, "2026-10-27T12:30:00.000Z", std::nullopt, "zoom", std::nullopt, "ready"};
  EXPECT_FALSE(serialize(row).contains("person_match"));
  row.person_match = "auto";
  EXPECT_EQ(serialize(row).at("person_match"), "auto");
  EXPECT_EQ(serialize(PersonMeetingView{"m1", std::nullopt, "t", 5, "suggested"}).at("person_match"), "suggested");
}

TEST(McpViews, NestedRecordsAndListsUseTheirOwnWriters) {
  PersonView page;
  page.person = {"p1", "Ada", std::nullopt, "Analytical", true, 2, 900, std::nullopt};
  page.facts = {{"f1", "Writes notes", "m1", 4000, "confirmed"}};
  page.commitments = {{.id = "t1", .text = "Send the plan", .state = "open"}};
  json out = serialize(page);
  EXPECT_EQ(out.at("person").at("org"), "Analytical");
  EXPECT_TRUE(out.at("person").at("role").is_null());
  EXPECT_EQ(out.at("facts").at(0).at("source_ms"), 4000);
  EXPECT_TRUE(out.at("facts").at(0).at("created_at").is_null());
  // Every member of a follow-up is written, null or not.
  EXPECT_EQ(out.at("commitments").at(0).size(), 16u);
  EXPECT_TRUE(out.at("commitments").at(0).at("meeting_title").is_null());
  EXPECT_EQ(out.at("commitments").at(0).at("due_all_day"), false);

  MeetingView meeting = views_test_meeting();
  meeting.follow_ups = {{.id = "f1", .text = "Book the room", .state = "open"}};
  EXPECT_EQ(serialize(meeting).at("follow_ups").at(0).size(), 11u);

  const std::vector<UpcomingItem> upcoming = {
      {"u1", "Planning", "2026-10-28T09:00:00.000Z", std::nullopt, "zoom", {"Ada", "Grace"}, true},
      {"u2", std::nullopt, "2026-10-29T09:00:00.000Z"},
  };
  json list = serialize(std::span<const UpcomingItem>(upcoming));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.at(0).dump(),
            R"({"attendees":["Ada","Grace"],"auto_record":true,"ends_at":null,"id":"u1","source_app":"zoom",)"
            R"("starts_at":"2026-10-28T09:00:00.000Z","title":"Planning"})");
  EXPECT_EQ(list.at(1).at("attendees"), json::array());
  EXPECT_EQ(serialize(std::span<const PersonItem>()), json::array());
}

TEST(McpViews, UpdateResultAndCollectionRowsWriteEveryMemberNullWhenAbsent) {
  EXPECT_EQ(serialize(MeetingUpdateResult{.meeting_id = "m1", .topics = {"q3"}}).dump(),
            R"({"collection":null,"created_collection":false,"format_label":null,"meeting_id":"m1",)"
            R"("title":null,"topics":["q3"]})");
  EXPECT_EQ(serialize(CollectionItem{.id = "c2", .name = "Team", .parent_id = "c1", .parent = "Work",
                                     .top_level = "Work", .meetings = 2, .meetings_total = 5})
                .dump(),
            R"({"agent":null,"id":"c2","meetings":2,"meetings_total":5,"name":"Team","parent":"Work",)"
            R"("parent_id":"c1","top_level":"Work"})");
}

}  // namespace
}  // namespace qarn_mcp::store
