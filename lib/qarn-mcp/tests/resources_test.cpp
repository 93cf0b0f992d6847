#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "file_text.hpp"
#include "qarn_mcp/resources.hpp"
#include "qarn_mcp/store/store.hpp"
#include "test_paths.hpp"

namespace qarn_mcp::resources::resources_test {
namespace {

using nlohmann::json;

// Serves one meeting by its id and a list of meetings.
class ResourceTestStore final : public store::McpStore {
 public:
  store::MeetingView meeting;
  std::vector<store::MeetingItem> items;
  mutable std::optional<store::MeetingFilter> filter;

  store::Result<store::MeetingView> get_meeting(std::string_view id, bool) const override {
    if (id != meeting.id) return std::unexpected(store::StoreError::not_found("No meeting has that id."));
    return meeting;
  }
  store::Result<std::vector<store::MeetingItem>> list_meetings(const store::MeetingFilter& f) const override {
    filter = f;
    return items;
  }
};

store::MeetingView seeded_meeting() {
  store::MeetingView m;
  m.id = "01JB0000000000000000000001";
  m.title = "Budget review";
  m.started_at = "2026-10-27T14:30:45.123Z";
  m.duration_ms = 5400000;
  m.collection = store::CollectionRef{.id = "C2", .name = "Clients", .top_level = "Work"};
  m.summary = store::SummaryView{.format_label = "1:1",
                                 .summary_markdown = "## Outcome\n\nThe budget holds.\n\n  \n",
                                 .topics = {"budget", "hiring"}};
  m.speakers = {{.key = "S1", .name = "Kim", .label = "Speaker 1", .state = "owner", .person_id = "P0"},
                {.key = "S2", .name = "Ilse", .label = "Speaker 2", .state = "confirmed", .person_id = "P1"},
                {.key = "S3", .name = "Jo", .label = "Speaker 3", .state = "auto", .person_id = "P2"},
                {.key = "S4", .name = "Speaker 4", .label = "Speaker 4", .state = "suggested", .person_id = "P3"},
                {.key = "S5", .name = "Speaker 5", .label = "Speaker 5"}};
  m.follow_ups = {
      {.id = "F1", .text = "Share the sheet", .state = "open"},
      {.id = "F2", .text = "Book the room", .owner = "Ilse", .due = "2026-10-28T11:00:00.000Z", .due_all_day = true,
       .due_local = "2026-10-28", .state = "open"},
      {.id = "F3", .text = "Send the notes", .due = "2026-10-29T00:00:00.000Z", .state = "done"},
      {.id = "F4", .text = "Call the bank", .owner = "Kim", .due = "2026-10-30T09:30:00.000Z", .state = "dropped"}};
  m.turns = {{.speaker = "Kim", .speaker_key = "S1", .start_ms = 0, .end_ms = 4000, .text = "Shall we start?"},
             {.speaker = "Jo", .speaker_key = "S3", .start_ms = 65000, .end_ms = 70000, .text = "The budget holds."},
             {.speaker = "Speaker 5", .speaker_key = "S5", .start_ms = 3909000, .end_ms = 3912000, .text = "Good."}};
  m.turn_count = 3;
  return m;
}

std::string text_of(const Result<>& read) {
  if (!read) return "(error) " + read.error().message;
  return read->at("contents").at(0).at("text").get<std::string>();
}

TEST(McpMeetingResource, ADocumentEqualsItsGoldenMarkdown) {
  ResourceTestStore store;
  store.meeting = seeded_meeting();
  auto read = resources::read(store, "orvek://meeting/01JB0000000000000000000001");
  ASSERT_TRUE(read) << read.error().message;
  const json& content = read->at("contents").at(0);
  EXPECT_EQ(content.at("uri"), "orvek://meeting/01JB0000000000000000000001");
  EXPECT_EQ(content.at("mimeType"), "text/markdown");
  EXPECT_EQ(content.at("text").get<std::string>(),
            qarn_test::file_text(qarn_test::source_dir() / "lib/qarn-mcp/tests/golden/meeting_resource.md"));
}

TEST(McpMeetingResource, AnEmptyMeetingSaysWhatItLacks) {
  ResourceTestStore store;
  store.meeting = {.id = "M1", .started_at = "not a time", .summary = store::SummaryView{.summary_markdown = " \n"}};
  EXPECT_EQ(text_of(resources::read(store, "orvek://meeting/M1")),
            "# Untitled meeting\n\n- Meeting id: M1\n- Date: not a time\n- Length: length not known\n- Collection: "
            "none\n\n## Speakers\n\nNobody is identified yet.\n\n## Summary\n\nNo summary has been written yet.\n\n"
            "## Follow-ups\n\nNone filed.\n\n## Transcript\n\nThere is no transcript yet.\n");
}

TEST(McpMeetingResource, ATranscriptStopsAtItsBudgetButAlwaysHoldsTheFirstTurn) {
  ResourceTestStore store;
  store.meeting = {.id = "M1", .started_at = "2026-10-27T14:30:00.000Z", .duration_ms = 1000};
  const std::string huge(60001, 'x');
  store.meeting.turns = {{.speaker = "A", .speaker_key = "S1", .text = huge}};
  std::string alone = text_of(resources::read(store, "orvek://meeting/M1"));
  EXPECT_TRUE(alone.ends_with(huge + "\n\nThis is the whole transcript.\n")) << alone.substr(alone.size() - 80);

  store.meeting.turns.push_back({.speaker = "A", .speaker_key = "S1", .start_ms = 5, .text = "more"});
  store.meeting.turns.push_back({.speaker = "A", .speaker_key = "S1", .start_ms = 6, .text = "again"});
  std::string cut = text_of(resources::read(store, "orvek://meeting/M1"));
  EXPECT_TRUE(cut.ends_with("\n\nThe transcript continues for 2 more turns: call get_transcript with meeting_id M1 "
                            "and offset 1 for the next page.\n"));
}

TEST(McpMeetingResource, AddressesNameAMeetingOrAreRefused) {
  ResourceTestStore store;
  store.meeting.id = std::string(128, 'a');
  EXPECT_EQ(meeting_id("orvek://meeting/" + std::string(128, 'a')), std::string(128, 'a'));
  EXPECT_EQ(meeting_id("orvek://meeting/01jb-x_Y"), "01jb-x_Y");
  const std::vector<std::string> refused = {"orvek://meeting/",    "orvek://meeting/" + std::string(129, 'a'),
                                            "orvek://meeting/a b", "orvek://meeting/a.b",
                                            "orvek://meeting/\xc3\xa9", "file:///etc/passwd"};
  for (const std::string& uri : refused) {
    auto read = resources::read(store, uri);
    ASSERT_FALSE(read) << uri;
    EXPECT_EQ(read.error(), (ResourceError{-32002, uri + " is not a Orvek resource. A meeting is read as "
                                                         "orvek://meeting/<meeting_id>, with an id from "
                                                         "list_meetings."}));
  }
  EXPECT_EQ(resources::read(store, "orvek://meeting/GONE").error(),
            (ResourceError{-32002, "No meeting has the id GONE. list_meetings or resources/list shows the meetings "
                                   "there are."}));
}

TEST(McpMeetingResource, LengthsAndTimesReadAsPeopleSayThem) {
  const std::vector<std::pair<std::optional<std::int64_t>, std::string>> lengths = {
      {59999, "59 s"},   {60000, "1 min"},          {3599999, "59 min"},
      {3600000, "1 h 0 min"}, {5400000, "1 h 30 min"}, {-5, "0 s"},
      {std::nullopt, "length not known"}};
  for (const auto& [ms, words] : lengths) EXPECT_EQ(length(ms), words);
  EXPECT_EQ(when("2026-10-27T16:30:59+02:00"), "2026-10-27 14:30 UTC");
  EXPECT_EQ(when("yesterday"), "yesterday");
}

TEST(McpMeetingResource, TheListHoldsTheNewestTwentyMeetings) {
  ResourceTestStore store;
  store.items = {{.id = "M2", .title = "Standup", .started_at = "2026-10-27T09:00:00.000Z", .duration_ms = 900000},
                 {.id = "M1", .started_at = "2026-10-26T09:00:00.000Z"}};
  auto listed = resources::list(store);
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ(store.filter->limit, 20u);
  EXPECT_EQ(store.filter->since, std::nullopt);
  EXPECT_EQ(listed->at("resources"),
            json({{{"uri", "orvek://meeting/M2"},
                   {"name", "Standup"},
                   {"description", "2026-10-27 09:00 UTC, 15 min"},
                   {"mimeType", "text/markdown"}},
                  {{"uri", "orvek://meeting/M1"},
                   {"name", "Untitled meeting"},
                   {"description", "2026-10-26 09:00 UTC, length not known"},
                   {"mimeType", "text/markdown"}}}));
  EXPECT_EQ(templates().at("resourceTemplates").size(), 1u);
}

}  // namespace
}  // namespace qarn_mcp::resources::resources_test
