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

}  // namespace
}  // namespace qarn_mcp::tools
