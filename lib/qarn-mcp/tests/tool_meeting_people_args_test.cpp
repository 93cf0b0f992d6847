#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "qarn_mcp/tools/meeting_args.hpp"
#include "qarn_mcp/tools/people_args.hpp"

namespace qarn_mcp::tools {
namespace meeting_people_args_test {

using nlohmann::json;

template <class R>
std::string refusal_of(std::string_view tool, const char* arguments) {
  auto read = parse<R>(tool, json::parse(arguments));
  return read ? std::string("(read)") : read.error().message();
}

TEST(McpMeetingPeopleArgs, RefusalsNameTheToolAndTheReadersReason) {
  const struct {
    std::string got;
    std::string reason;
  } cases[] = {
      {refusal_of<meetings::NoArgs>("list_collections", R"({"x":null})"), "unknown field `x`, there are no fields"},
      {refusal_of<meetings::SearchArgs>("search_meetings", R"({})"), "missing field `query`"},
      {refusal_of<meetings::SearchArgs>("search_meetings", R"({"query":null})"),
       "invalid type: null, expected a string"},
      {refusal_of<meetings::ListMeetingsArgs>("list_meetings", R"({"limit":10.0})"),
       "invalid type: floating point `10.0`, expected i64"},
      {refusal_of<meetings::ListMeetingsArgs>("list_meetings", R"({"limit":"10"})"),
       "invalid type: string \"10\", expected i64"},
      {refusal_of<meetings::ListMeetingsArgs>("list_meetings", R"({"limit":9223372036854775808})"),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {refusal_of<meetings::GetMeetingArgs>("get_meeting", R"({"meeting_id":"M","include_words":null})"),
       "invalid type: null, expected a boolean"},
      {refusal_of<meetings::WriteSummaryArgs>(
           "write_summary", R"({"meeting_id":"M","format_label":"1:1","summary_markdown":"s","topics":[]})"),
       "missing field `title`"},
      {refusal_of<meetings::WriteSummaryArgs>(
           "write_summary",
           R"({"meeting_id":"M","title":"t","format_label":"f","summary_markdown":"s","topics":null})"),
       "invalid type: null, expected a sequence"},
      {refusal_of<people::EvidenceArgs>(
           "propose_speaker_evidence",
           R"({"meeting_id":"M","speaker_key":"s1","person_name":"Ann","quote":"q","source_ms":null})"),
       "invalid type: null, expected i64"},
      {refusal_of<people::UpdatePersonArgs>("update_person", R"({"person_id":"P","add_facts":["Ann"]})"),
       "invalid type: string \"Ann\", expected struct FactArg"},
      {refusal_of<people::UpdatePersonArgs>("update_person", R"({"person_id":"P","add_facts":[["a","M",1]]})"),
       "invalid length 3, expected struct FactArg with 4 elements"},
      {refusal_of<people::UpdatePersonArgs>(
           "update_person",
           R"({"person_id":"P","add_facts":[{"text":"a","meeting_id":"M","source_ms":1,"state":"high","why":1}]})"),
       "unknown field `why`, expected one of `text`, `meeting_id`, `source_ms`, `state`"},
      {refusal_of<people::UpdatePersonArgs>("update_person", R"({"person_id":"P","retract_fact_ids":null})"),
       "invalid type: null, expected a sequence"},
  };
  for (const auto& c : cases) {
    const auto tool_end = c.got.find(" are not valid: ");
    ASSERT_NE(tool_end, std::string::npos) << c.got;
    EXPECT_EQ(c.got.substr(tool_end), " are not valid: " + c.reason + ".");
  }
  EXPECT_EQ(refusal_of<meetings::NoArgs>("list_collections", R"({"x":1})"),
            "The arguments for list_collections are not valid: unknown field `x`, there are no fields.");
}

TEST(McpMeetingPeopleArgs, AbsentAndNullFieldsAndTheShapesThatRead) {
  auto get =
      parse<meetings::GetMeetingArgs>("get_meeting", json::parse(R"({"meeting_id":"M","include_transcript":null})"));
  ASSERT_TRUE(get);
  EXPECT_FALSE(get->include_words);
  EXPECT_EQ(get->include_transcript, std::nullopt);

  auto list = parse<meetings::ListMeetingsArgs>("list_meetings", json::parse(R"({"limit":null})"));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->limit, std::nullopt);

  // An empty topic list is a value, unlike topics left out.
  auto cleared = parse<meetings::UpdateMeetingArgs>("update_meeting", json::parse(R"({"meeting_id":"M","topics":[]})"));
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->topics, std::vector<std::string>{});
  auto kept = parse<meetings::UpdateMeetingArgs>("update_meeting", json::parse(R"({"meeting_id":"M","topics":null})"));
  EXPECT_EQ(kept->topics, std::nullopt);

  auto summary = parse<meetings::WriteSummaryArgs>(
      "write_summary", json::parse(R"({"meeting_id":"M","title":"t","format_label":"f","summary_markdown":"s"})"));
  ASSERT_TRUE(summary);
  EXPECT_TRUE(summary->topics.empty());

  auto person = parse<people::UpdatePersonArgs>(
      "update_person", json::parse(R"({"person_id":"P","add_facts":[["Runs the lab","M",1200,"high"],
          {"text":"Has a dog","meeting_id":"M2","source_ms":0,"state":"confirmed"}]})"));
  ASSERT_TRUE(person) << person.error().message();
  ASSERT_EQ(person->add_facts.size(), 2u);
  EXPECT_EQ(person->add_facts[0].text, "Runs the lab");
  EXPECT_EQ(person->add_facts[0].source_ms, 1200);
  EXPECT_EQ(person->add_facts[0].state, "high");
  EXPECT_EQ(person->add_facts[1].meeting_id, "M2");
  EXPECT_TRUE(person->retract_fact_ids.empty());
}

TEST(McpMeetingPeopleArgs, TopicsAndFactIdsAreCheckedOneByOne) {
  EXPECT_EQ(meetings::topics({" budget ", "hiring"}).value(), (std::vector<std::string>{"budget", "hiring"}));
  EXPECT_EQ(meetings::topics({"ok", std::string(141, 'x')}).error().message(),
            "each topic can be at most 140 characters.");
  EXPECT_EQ(people::retract_fact_ids({"F1", "  "}).error().message(), "retract_fact_ids cannot be empty.");
  EXPECT_EQ(people::retract_fact_ids({std::string(129, 'f')}).error().message(),
            "retract_fact_ids can be at most 128 characters.");
  EXPECT_EQ(people::retract_fact_ids({std::string(128, 'f')}).value().size(), 1u);
}

}  // namespace meeting_people_args_test
}  // namespace qarn_mcp::tools
