#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "qarn_mcp/store/store.hpp"
#include "qarn_mcp/tools/meetings.hpp"
#include "qarn_mcp/tools/tools.hpp"

namespace qarn_mcp::tools::meeting_tools_test {
namespace {

using nlohmann::json;

// Answers with what the test set and keeps what the tools handed over, so a
// test sees both the checked inputs and that a refused call never came.
class MeetingToolsStore final : public store::McpStore {
 public:
  store::MeetingView meeting;
  mutable int calls = 0;
  mutable std::optional<store::MeetingFilter> filter;
  mutable std::optional<store::MatchIn> match_in;
  mutable std::optional<store::TranscriptPage> page;
  mutable std::optional<store::SummaryInput> summary;
  mutable std::optional<store::MeetingUpdate> update;
  mutable std::string asked_id;

  store::Result<std::vector<store::MeetingItem>> list_meetings(const store::MeetingFilter& f) const override {
    ++calls;
    filter = f;
    return std::vector<store::MeetingItem>{};
  }
  store::Result<std::vector<store::SearchItem>> search_meetings(std::string_view, const store::MeetingFilter& f,
                                                                store::MatchIn in,
                                                                const store::TranscriptPage& p) const override {
    ++calls;
    filter = f;
    match_in = in;
    page = p;
    return std::vector<store::SearchItem>{};
  }
  store::Result<store::MeetingView> get_meeting(std::string_view id, bool) const override {
    ++calls;
    asked_id = std::string(id);
    return meeting;
  }
  store::Result<store::SummaryResult> write_summary(std::string_view, const store::SummaryInput& input) const override {
    ++calls;
    summary = input;
    return store::SummaryResult{.meeting_id = input.meeting_id, .title = input.title};
  }
  store::Result<store::MeetingUpdateResult> update_meeting(std::string_view,
                                                           const store::MeetingUpdate& input) const override {
    ++calls;
    update = input;
    return store::MeetingUpdateResult{.meeting_id = input.meeting_id};
  }
  store::Result<std::vector<store::CollectionItem>> list_collections() const override {
    ++calls;
    return std::vector<store::CollectionItem>{{.id = "C1", .name = "Work", .top_level = "Work"}};
  }
};

std::string refusal(const Result<>& result) { return result ? "(no failure)" : result.error().message(); }

TEST(McpMeetingTools, DefinitionsNameSevenToolsWithTheirAccessAndFilters) {
  const auto defs = meetings::defs();
  std::vector<std::string> names;
  for (const auto& def : defs) names.push_back(def.name);
  EXPECT_EQ(names, (std::vector<std::string>{"list_meetings", "search_meetings", "get_meeting", "write_summary",
                                             "get_transcript", "update_meeting", "list_collections"}));
  const std::vector<ToolEffect> effects = {ToolEffect::ReadOnly,        ToolEffect::ReadOnly, ToolEffect::ReadOnly,
                                           ToolEffect::IdempotentWrite, ToolEffect::ReadOnly,
                                           ToolEffect::IdempotentWrite, ToolEffect::ReadOnly};
  for (std::size_t i = 0; i < defs.size(); ++i) EXPECT_EQ(defs[i].effect, effects[i]) << defs[i].name;

  const json& list = defs[0].input_schema;
  EXPECT_EQ(list.at("required"), json::array());
  EXPECT_EQ(list.at("properties").size(), 6u);
  EXPECT_EQ(list.at("properties").at("since").at("description"),
            "Only meetings that started at or after this. An ISO 8601 date or time, such as 2026-10-27 or "
            "2026-10-27T14:30:00Z. A time without an offset is read as UTC.");
  EXPECT_EQ(defs[1].input_schema.at("required"), json({"query"}));
  EXPECT_EQ(defs[1].input_schema.at("properties").at("limit").at("description"),
            "At most this many hits. The default is 20.");
  EXPECT_EQ(defs[3].input_schema.at("required"), json({"meeting_id", "title", "format_label", "summary_markdown"}));
  EXPECT_EQ(defs[4].input_schema.at("properties").at("max_chars").at("description"),
            "The most characters of transcript in one page. The default is 20000.");
  EXPECT_EQ(defs[6].input_schema,
            json({{"type", "object"}, {"properties", json::object()}, {"required", json::array()},
                  {"additionalProperties", false}}));

  // A tool's own property replaces the filter of the same name; a value that
  // is no object leaves the five filters.
  EXPECT_EQ(meetings::with_filters({{"person", {{"type", "integer"}}}}).at("person"), json({{"type", "integer"}}));
  EXPECT_EQ(meetings::with_filters(json("x")).size(), 5u);
}

TEST(McpMeetingTools, ListAndSearchCheckLimitsFiltersAndPlacesBeforeTheStore) {
  struct Case {
    const char* tool;
    json arguments;
    std::string message;
  };
  const std::string since_sentence =
      " must be an ISO 8601 date or time, such as 2026-10-27 or 2026-10-27T14:30:00Z.";
  const std::vector<Case> cases = {
      {"list_meetings", {{"limit", 0}}, "limit must be between 1 and 200."},
      {"list_meetings", {{"limit", -3}}, "limit must be between 1 and 200."},
      {"list_meetings", {{"limit", 201}}, "limit must be between 1 and 200."},
      {"list_meetings", {{"since", ""}}, "since" + since_sentence},
      {"search_meetings", {{"query", "   "}}, "query cannot be empty."},
      {"search_meetings", {{"query", std::string(501, 'q')}}, "query can be at most 500 characters."},
      {"search_meetings",
       {{"query", "q"}, {"match_in", json::array()}},
       "match_in needs at least one of transcript, title and summary. Leave it out to search transcripts only."},
      {"search_meetings",
       {{"query", "q"}, {"match_in", {"Title"}}},
       "Title is not a place to search. match_in can hold transcript, title and summary."},
      {"search_meetings", {{"query", "q"}, {"offset", -1}}, "offset cannot be negative."},
      {"search_meetings", {{"query", "q"}, {"meeting_id", " "}}, "meeting_id cannot be empty."},
      // The filters come before the places.
      {"search_meetings", {{"query", "q"}, {"until", "soon"}, {"match_in", json::array()}}, "until" + since_sentence},
      {"list_collections",
       {{"x", 1}},
       "The arguments for list_collections are not valid: unknown field `x`, there are no fields."},
  };
  for (const Case& c : cases) {
    MeetingToolsStore store;
    EXPECT_EQ(refusal(call(store, "agent", c.tool, c.arguments)), c.message) << c.arguments;
    EXPECT_EQ(store.calls, 0) << c.arguments;
  }

  MeetingToolsStore store;
  ASSERT_TRUE(call(store, "agent", "list_meetings", json::object()));
  EXPECT_EQ(store.filter->limit, 50u);
  ASSERT_TRUE(call(store, "agent", "list_meetings", {{"limit", 200}, {"since", "2026-10-27"}, {"collection", "  "}}));
  EXPECT_EQ(store.filter->limit, 200u);
  EXPECT_EQ(store.filter->since, 1793059200000);  // midnight UTC
  EXPECT_EQ(store.filter->collection, std::nullopt);

  ASSERT_TRUE(call(store, "agent", "search_meetings", {{"query", "budget"}}));
  EXPECT_EQ(store.filter->limit, 20u);
  EXPECT_TRUE(store.match_in->transcript);
  ASSERT_TRUE(call(store, "agent", "search_meetings", {{"query", "budget"}, {"match_in", {" title ", "title"}}}));
  EXPECT_FALSE(store.match_in->transcript);
  EXPECT_TRUE(store.match_in->title);
  EXPECT_FALSE(store.match_in->summary);
  EXPECT_EQ(store.page->meeting_id, std::nullopt);
  EXPECT_EQ(store.page->offset, 0u);
  ASSERT_TRUE(call(store, "agent", "search_meetings", {{"query", "budget"}, {"meeting_id", " M1 "}, {"offset", 40}}));
  EXPECT_EQ(store.page->meeting_id, "M1");
  EXPECT_EQ(store.page->offset, 40u);

  auto listed = call(store, "agent", "list_collections", nullptr);
  ASSERT_TRUE(listed) << refusal(listed);
  EXPECT_EQ(listed->at("collections").at(0).at("name"), "Work");
}

TEST(McpMeetingTools, GetMeetingCanLeaveTheTurnsOutButCountsThem) {
  MeetingToolsStore store;
  store.meeting.id = "M1";
  store.meeting.turns = {{.speaker = "Speaker 1", .speaker_key = "S1", .text = "Hello"}};
  store.meeting.turn_count = 1;

  auto without = call(store, "agent", "get_meeting", {{"meeting_id", " M1 "}, {"include_transcript", false}});
  ASSERT_TRUE(without) << refusal(without);
  EXPECT_EQ(store.asked_id, "M1");
  EXPECT_EQ(without->at("turns"), json::array());
  EXPECT_EQ(without->at("turn_count"), 1);

  auto with = call(store, "agent", "get_meeting", {{"meeting_id", "M1"}, {"include_transcript", nullptr}});
  ASSERT_TRUE(with) << refusal(with);
  EXPECT_EQ(with->at("turns").size(), 1u);

  EXPECT_EQ(refusal(call(store, "agent", "get_meeting", {{"meeting_id", "M1"}, {"include_words", nullptr}})),
            "The arguments for get_meeting are not valid: invalid type: null, expected a boolean.");
}

TEST(McpMeetingTools, WriteSummaryChecksTheMarkdownFirstAndKeepsItAsWritten) {
  const json base = {{"meeting_id", "M1"}, {"title", " Budget agreed "}, {"format_label", "standup"}};
  auto with = [&](json changes) {
    json arguments = base;
    arguments.update(changes);
    return arguments;
  };
  std::vector<std::string> too_many(101, "topic");
  const std::vector<std::pair<json, std::string>> refused = {
      {with({{"summary_markdown", std::string(204800, 'a') + " "}}), "summary_markdown can be at most 200 KB."},
      {with({{"summary_markdown", "  \n"}, {"title", ""}}), "summary_markdown cannot be empty."},
      {with({{"summary_markdown", "ok"}, {"topics", too_many}, {"meeting_id", " "}}),
       "topics can have at most 100 items."},
      {with({{"summary_markdown", "ok"}, {"topics", {std::string(141, 't')}}}),
       "each topic can be at most 140 characters."},
      {with({{"summary_markdown", "ok"}, {"topics", {" "}}}), "each topic cannot be empty."},
      {with({{"summary_markdown", "ok"}, {"title", std::string("Budget\0\a", 8)}}), "title holds a control character."},
      // Tab and line feed are the summary's own; NUL, BEL, ESC and C1 are not.
      {with({{"summary_markdown", std::string("a\0b", 3)}}), "summary_markdown holds a control character."},
      {with({{"summary_markdown", "ding\a"}}), "summary_markdown holds a control character."},
      {with({{"summary_markdown", "\x1b[31mRED\x1b[0m\x1b]0;pwned\x07"}}),
       "summary_markdown holds a control character."},
      {with({{"summary_markdown", "\u009b31m"}, {"topics", too_many}}), "summary_markdown holds a control character."},
      {with({{"summary_markdown", "line\u0085next"}}), "summary_markdown holds a control character."},
  };
  for (const auto& [arguments, message] : refused) {
    MeetingToolsStore store;
    EXPECT_EQ(refusal(call(store, "agent", "write_summary", arguments)), message);
    EXPECT_EQ(store.calls, 0);
  }

  MeetingToolsStore store;
  const std::string markdown = "##\tPlan\n" + std::string(204790, 'a') + "\n\n";
  ASSERT_TRUE(call(store, "agent", "write_summary",
                   with({{"summary_markdown", markdown}, {"collection", ""}, {"topics", {" plans "}}})));
  EXPECT_EQ(store.summary->summary_markdown, markdown);
  EXPECT_EQ(store.summary->title, "Budget agreed");
  EXPECT_EQ(store.summary->collection, std::nullopt);
  EXPECT_EQ(store.summary->topics, std::vector<std::string>{"plans"});

  // A line or paragraph separator in a one-line text is a space; in the
  // Markdown, a line break.
  MeetingToolsStore separated;
  ASSERT_TRUE(call(separated, "agent", "write_summary",
                   with({{"summary_markdown", "One\u2028two"}, {"title", "Plan\u2029B"}, {"topics", {"a\u2028b"}}})));
  EXPECT_EQ(separated.summary->title, "Plan B");
  EXPECT_EQ(separated.summary->topics, std::vector<std::string>{"a b"});
  EXPECT_EQ(separated.summary->summary_markdown, "One\ntwo");

  // Lines ended on Windows or an old Mac are lines.
  MeetingToolsStore crlf;
  ASSERT_TRUE(call(crlf, "agent", "write_summary",
                   with({{"summary_markdown", "## Decisions\r\n\r\nKeep the budget.\r\nOld\rMac\r"}})));
  EXPECT_EQ(crlf.summary->summary_markdown, "## Decisions\n\nKeep the budget.\nOld\nMac\n");
}

TEST(McpMeetingTools, UpdateMeetingNeedsOneChangeAndAnEmptyTopicListIsOne) {
  MeetingToolsStore store;
  EXPECT_EQ(refusal(call(store, "agent", "update_meeting", {{"meeting_id", "M1"}, {"title", "   "}})),
            "update_meeting needs at least one of title, format_label, topics or collection.");
  EXPECT_EQ(refusal(call(store, "agent", "update_meeting", {{"meeting_id", "M1"}, {"title", "Plan\x1b[2J"}})),
            "title holds a control character.");
  EXPECT_EQ(store.calls, 0);
  ASSERT_TRUE(call(store, "agent", "update_meeting", {{"meeting_id", "M1"}, {"topics", json::array()}}));
  EXPECT_EQ(store.update->topics, std::vector<std::string>{});
  EXPECT_EQ(store.update->title, std::nullopt);
}

// Transcript pages over a meeting of the given turns and speakers.
class McpTranscriptPages : public ::testing::Test {
 protected:
  void turns(std::vector<store::TurnView> given) {
    store_.meeting.turns = std::move(given);
    store_.meeting.turn_count = store_.meeting.turns.size();
  }

  Result<> page(json arguments) {
    arguments["meeting_id"] = "M1";
    return call(store_, "agent", "get_transcript", arguments);
  }

  MeetingToolsStore store_;
};

TEST_F(McpTranscriptPages, TheBudgetCountsALineBreakForEveryLine) {
  store_.meeting.speakers = {{.key = "S1", .name = "Ann", .label = "A"}};
  // Each line, such as "[00:01] A: b", is 12 characters and costs 13.
  turns({{.speaker_key = "S1", .start_ms = 1000, .end_ms = 2000, .text = "b"},
         {.speaker_key = "S1", .start_ms = 2000, .end_ms = 3000, .text = "c"},
         {.speaker_key = "S1", .start_ms = 3000, .end_ms = 4000, .text = "d"}});
  const std::int64_t budget = 39;

  auto all = page({{"max_chars", budget}});
  ASSERT_TRUE(all) << refusal(all);
  EXPECT_EQ(all->at("returned_turns"), 3);
  EXPECT_EQ(all->at("next_offset"), nullptr);
  EXPECT_EQ(all->at("note"), std::string(meetings::kCompactLegend) + " This is the end of the transcript.");

  auto two = page({{"max_chars", budget - 1}});
  ASSERT_TRUE(two) << refusal(two);
  EXPECT_EQ(two->at("returned_turns"), 2);
  EXPECT_EQ(two->at("next_offset"), 2);
  EXPECT_EQ(two->at("transcript"), "[00:01] A: b\n[00:02] A: c");
  EXPECT_EQ(two->at("note"), std::string(meetings::kCompactLegend) +
                                 " More turns follow: call get_transcript again with offset 2 for the next page.");

  auto one = page({{"max_chars", 1}, {"offset", 1}});
  ASSERT_TRUE(one) << refusal(one);
  EXPECT_EQ(one->at("offset"), 1);
  EXPECT_EQ(one->at("returned_turns"), 1);
  EXPECT_EQ(one->at("next_offset"), 2);

  auto past = page({{"offset", 3}});
  ASSERT_TRUE(past) << refusal(past);
  EXPECT_EQ(past->at("offset"), 3);
  EXPECT_EQ(past->at("returned_turns"), 0);
  EXPECT_EQ(past->at("transcript"), "");
  EXPECT_EQ(past->at("total_turns"), 3);
}

TEST_F(McpTranscriptPages, TimeWindowsKeepTheTurnsThatOverlapThem) {
  turns({{.speaker = "A", .speaker_key = "S1", .start_ms = 4000, .end_ms = 5000, .text = "before"},
         {.speaker = "A", .speaker_key = "S1", .start_ms = 5000, .end_ms = 5000, .text = "instant"},
         {.speaker = "A", .speaker_key = "S1", .start_ms = 6000, .end_ms = 7000, .text = "later"}});
  auto from = page({{"from_ms", 5000}, {"to_ms", 6000}, {"format", " json "}});
  ASSERT_TRUE(from) << refusal(from);
  ASSERT_EQ(from->at("turns").size(), 1u);
  EXPECT_EQ(from->at("turns").at(0).at("text"), "instant");
  EXPECT_EQ(from->at("offset"), 1);
  EXPECT_FALSE(from->contains("transcript"));
  EXPECT_EQ(from->at("note"),
            "Look each turn's speaker_key up in speakers: its state says how sure the name is. This is the end of the "
            "asked part of the transcript.");

  auto none = page({{"to_ms", 0}});
  ASSERT_TRUE(none) << refusal(none);
  EXPECT_EQ(none->at("returned_turns"), 0);
  EXPECT_EQ(none->at("next_offset"), nullptr);

  const std::vector<std::pair<json, std::string>> refused = {
      {{{"from_ms", 0}, {"to_ms", 0}}, "to_ms must be after from_ms."},
      {{{"from_ms", -1}}, "from_ms cannot be negative."},
      {{{"offset", -1}}, "offset cannot be negative."},
      {{{"max_chars", 0}}, "max_chars must be between 1 and 80000."},
      {{{"max_chars", 80001}}, "max_chars must be between 1 and 80000."},
      {{{"format", "Json"}}, "format must be compact or json, not Json."},
  };
  for (const auto& [arguments, message] : refused) EXPECT_EQ(refusal(page(arguments)), message) << arguments;
  EXPECT_EQ(store_.calls, 2);
}

TEST_F(McpTranscriptPages, CompactLinesShowHoursForAnHourAndNamesByHowSureTheyAre) {
  store_.meeting.speakers = {
      {.key = "S1", .name = "Ilse", .label = "Speaker 1", .state = "auto", .person_id = "P1"},
      {.key = "S2", .name = "Kim", .label = "Speaker 2", .state = "auto"},
      {.key = "S3", .name = "Me", .label = "Speaker 3", .state = "owner", .person_id = "P0"},
      {.key = "S4", .name = "Jo", .label = "Speaker 4", .state = "suggested", .person_id = "P4"}};
  turns({{.speaker = "Ilse", .speaker_key = "S1", .start_ms = 65000, .end_ms = 66000, .text = "one"},
         {.speaker = "Kim", .speaker_key = "S2", .start_ms = -5, .end_ms = 1, .text = "two"},
         {.speaker = "Me", .speaker_key = "S3", .start_ms = 3909000, .end_ms = 3910000, .text = "three"},
         {.speaker = "Jo", .speaker_key = "S4", .start_ms = 1000, .end_ms = 2000, .text = "four"},
         {.speaker = "Stranger", .speaker_key = "S9", .start_ms = 1000, .end_ms = 2000, .text = "five"}});
  store_.meeting.duration_ms = 1000;
  const meetings::CompactFormat long_format(store_.meeting);
  EXPECT_EQ(long_format.line(store_.meeting.turns[0]), "[0:01:05] Ilse?: one");
  EXPECT_EQ(long_format.line(store_.meeting.turns[1]), "[0:00:00] Speaker 2: two");
  EXPECT_EQ(long_format.line(store_.meeting.turns[2]), "[1:05:09] Me: three");
  EXPECT_EQ(long_format.line(store_.meeting.turns[3]), "[0:00:01] Speaker 4: four");
  EXPECT_EQ(long_format.line(store_.meeting.turns[4]), "[0:00:01] Stranger: five");

  // The flag is set at an hour exactly, by the length or by a turn's end.
  store_.meeting.turns.resize(1);
  store_.meeting.duration_ms = 3600000;
  EXPECT_EQ(meetings::CompactFormat(store_.meeting).line(store_.meeting.turns[0]), "[0:01:05] Ilse?: one");
  store_.meeting.duration_ms = 3599999;
  EXPECT_EQ(meetings::CompactFormat(store_.meeting).line(store_.meeting.turns[0]), "[01:05] Ilse?: one");
}

}  // namespace
}  // namespace qarn_mcp::tools::meeting_tools_test
