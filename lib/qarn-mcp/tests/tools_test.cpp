#include <gtest/gtest.h>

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

TEST(McpTools, StoreErrorsKeepTheirMessageAndTheirKindAfterTheToolKinds) {
  EXPECT_EQ(ToolError(store::StoreError::not_found("No such meeting.")),
            ToolError(ToolError::Kind::NotFound, "No such meeting."));
  EXPECT_EQ(ToolError(store::StoreError::invalid("Not like that.")), ToolError(ToolError::Kind::Invalid, "Not like that."));
  EXPECT_EQ(ToolError(store::StoreError::failed("Broken.")), ToolError(ToolError::Kind::Failed, "Broken."));
}

}  // namespace
}  // namespace qarn_mcp::tools
