#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "qarn_mcp/store/store.hpp"
#include "qarn_mcp/tools/tools.hpp"

namespace qarn_mcp::tools {
namespace {

using nlohmann::json;

struct ToolsTestStore final : store::McpStore {};

struct ControlCase {
  std::string tool;
  std::string arguments;  // JSON text
  std::string refusal;
};

TEST(McpTools, ArgumentsThatAreNoObjectAreRefusedBeforeTheNameIsLookedUp) {
  ToolsTestStore store;
  for (const json& arguments : {json::array(), json("x"), json(3)}) {
    auto result = call(store, "agent", "no_such_tool", arguments);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), ToolError(ToolError::Kind::BadArguments,
                                        "The arguments for no_such_tool must be a JSON object."));
  }
}

TEST(McpTools, AnUnknownNameListsEveryToolInTheListingOrder) {
  ToolsTestStore store;
  const std::string tools =
      "list_meetings, search_meetings, get_meeting, list_handoffs, get_handoff, write_summary, add_follow_ups, "
      "log_actions, propose_speaker_evidence, list_people, get_person, update_person, set_upcoming_meetings, "
      "complete_handoff, get_transcript, list_follow_ups, update_follow_up, update_meeting, list_collections, "
      "recent_activity, list_tasks, create_task, update_task, complete_task, set_task_state, person_commitments, "
      "settings_describe, settings_set";
  // Names match exactly: letter case and blanks count.
  for (const char* name : {"List_meetings", " list_people", "nothing"}) {
    auto result = call(store, "agent", name, nullptr);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), ToolError(ToolError::Kind::UnknownTool,
                                        std::string("There is no tool named ") + name + ". The tools are: " + tools + "."));
  }
}

std::vector<ToolDef> tools_test_defs_of(std::initializer_list<const char*> names) {
  std::vector<ToolDef> defs;
  for (const char* name : names) defs.push_back({name, "", json::object(), ToolEffect::ReadOnly});
  return defs;
}
constexpr std::array<std::string_view, 3> kToolsTestFirstNames = {"write_summary", "zz_extra", "list_meetings"};
constexpr std::array<std::string_view, 3> kToolsTestSecondNames = {"aa_extra", "settings_set", "list_handoffs"};
std::vector<ToolDef> tools_test_first() { return tools_test_defs_of({"write_summary", "zz_extra", "list_meetings"}); }
std::vector<ToolDef> tools_test_second() { return tools_test_defs_of({"aa_extra", "settings_set", "list_handoffs"}); }
Result<> tools_test_call(const store::McpStore&, std::string_view, std::string_view, const json&) { return json(); }

TEST(McpTools, TheListingFollowsTheToolOrderAndUnlistedNamesComeLastInAreaOrder) {
  const Area table[] = {{kToolsTestFirstNames, tools_test_first, tools_test_call},
                        {kToolsTestSecondNames, tools_test_second, tools_test_call}};
  std::vector<std::string> names;
  for (const ToolDef& def : list(table)) names.push_back(def.name);
  EXPECT_EQ(names, (std::vector<std::string>{"list_meetings", "list_handoffs", "write_summary", "settings_set",
                                             "zz_extra", "aa_extra"}));
}

TEST(McpTools, StoreErrorsKeepTheirMessageAndTheirKindAfterTheToolKinds) {
  EXPECT_EQ(ToolError(store::StoreError::not_found("No such meeting.")),
            ToolError(ToolError::Kind::NotFound, "No such meeting."));
  EXPECT_EQ(ToolError(store::StoreError::invalid("Not like that.")), ToolError(ToolError::Kind::Invalid, "Not like that."));
  EXPECT_EQ(ToolError(store::StoreError::failed("Broken.")), ToolError(ToolError::Kind::Failed, "Broken."));
}

// Every text a tool keeps is refused with a control character in it, before
// the store is asked (this store answers every operation with its own
// refusal): a bell, a terminal's title sequence, an escape, a C1 control.
TEST(McpTools, EveryTextAToolKeepsIsRefusedWithAControlCharacter) {
  const std::vector<ControlCase> cases = {
      {"write_summary", R"({"meeting_id": "M1", "title": "T", "format_label": "Plan \u001b]0;owned\u0007 now",
                           "summary_markdown": "ok"})",
       "format_label holds a control character."},
      {"write_summary", R"({"meeting_id": "M1", "title": "T", "format_label": "1:1", "summary_markdown": "ok",
                           "collection": "Team\u001b"})",
       "collection holds a control character."},
      {"write_summary", R"({"meeting_id": "M1", "title": "T", "format_label": "1:1", "summary_markdown": "ok",
                           "topics": ["fine", "ding\u0007"]})",
       "each topic holds a control character."},
      {"update_meeting", R"({"meeting_id": "M1", "format_label": "1:1\u009b"})",
       "format_label holds a control character."},
      {"update_meeting", R"({"meeting_id": "M1", "collection": "\u001b]0;owned\u0007"})",
       "collection holds a control character."},
      {"update_meeting", R"({"meeting_id": "M1", "topics": ["a\tb"]})", "each topic holds a control character."},
      {"add_follow_ups", R"({"meeting_id": "M1", "items": [{"text": "Send \u001b]0;owned\u0007"}]})",
       "text holds a control character."},
      {"add_follow_ups", R"({"meeting_id": "M1", "items": [{"id": "F1", "text": "Send\nit"}]})",
       "text holds a control character."},
      {"add_follow_ups", R"({"meeting_id": "M1", "items": [{"text": "Send", "external_ref": "T-1\u001b"}]})",
       "external_ref holds a control character."},
      {"update_follow_up", R"({"follow_up_id": "F1", "text": "Send\u0007"})", "text holds a control character."},
      {"update_follow_up", R"({"follow_up_id": "F1", "external_ref": "T\u0085x"})",
       "external_ref holds a control character."},
      {"log_actions", R"({"meeting_id": "M1", "actions": [{"kind": "todo", "description": "Book \u001b]0;x\u0007"}]})",
       "description holds a control character."},
      {"log_actions", R"({"meeting_id": "M1", "actions": [{"kind": "todo", "description": "Book", "ref": "x\u001b[2J"}]})",
       "ref holds a control character."},
      {"complete_handoff", R"({"job_id": "J1", "status": "done", "note": "Filed.\n\u001b[31mred"})",
       "note holds a control character."},
      {"propose_speaker_evidence",
       R"({"meeting_id": "M1", "speaker_key": "S1", "person_name": "Ann", "source_ms": 0, "quote": "I said \u0007so"})",
       "quote holds a control character."},
      {"update_person", R"({"person_id": "P1", "role": "Lead \u001b]0;owned\u0007"})", "role holds a control character."},
      {"update_person", R"({"person_id": "P1", "org": "Acme\u001b"})", "org holds a control character."},
      {"update_person",
       R"({"person_id": "P1", "add_facts": [{"text": "QA\u0007", "meeting_id": "M1", "source_ms": 0, "state": "high"}]})",
       "A fact's text holds a control character."},
      {"create_task", R"({"text": "Send \u001b]0;owned\u0007"})", "text holds a control character."},
      {"create_task", R"({"text": "Send", "notes": "first\nsecond\u0007"})", "notes holds a control character."},
      {"create_task", R"({"text": "Send", "owner": "Ann\u001b"})", "owner holds a control character."},
      {"create_task", R"({"text": "Send", "for": "Bo\u001b"})", "for holds a control character."},
      {"create_task", R"({"text": "Send", "collection": "Team\u009b"})", "collection holds a control character."},
      {"update_task", R"({"id": "T1", "text": "Send\u001b"})", "text holds a control character."},
      {"update_task", R"({"id": "T1", "notes": "a\u0007"})", "notes holds a control character."},
      {"update_task", R"({"id": "T1", "collection": "Team\u001b"})", "collection holds a control character."},
  };
  ToolsTestStore store;
  for (const auto& c : cases) {
    auto result = call(store, "agent", c.tool, json::parse(c.arguments));
    ASSERT_FALSE(result) << c.tool << " " << c.arguments;
    EXPECT_EQ(result.error(), ToolError(ToolError::Kind::BadArguments, c.refusal)) << c.tool << " " << c.arguments;
  }
}

}  // namespace
}  // namespace qarn_mcp::tools
