#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "qarn_mcp/store/store.hpp"
#include "qarn_mcp/tools/handoffs.hpp"
#include "qarn_mcp/tools/tools.hpp"

namespace qarn_mcp::tools::handoff_tools_test {
namespace {

using nlohmann::json;
using qarn_core::repo::HandoffState;

// Writes down what reached the store and answers with empty records.
class RecordingStore final : public store::McpStore {
 public:
  mutable std::vector<std::string> seen;

  store::Result<std::vector<store::HandoffItem>> list_handoffs(const std::optional<HandoffState>& state,
                                                               const std::optional<std::string>& agent) const override {
    seen.push_back(fmt::format("list {} {}", state ? state->text() : "-", agent.value_or("-")));
    return std::vector<store::HandoffItem>{{.id = "J", .kind = "handoff", .executor = "laptop", .state = "ready"}};
  }
  store::Result<store::HandoffView> get_handoff(std::string_view agent, std::string_view job_id,
                                                const std::optional<std::string>& claim) const override {
    seen.push_back(fmt::format("get {} [{}] {}", agent, job_id, claim.value_or("-")));
    return view();
  }
  store::Result<std::vector<std::string>> log_actions(std::string_view agent, std::string_view meeting_id,
                                                      const std::vector<store::ActionInput>& actions) const override {
    std::string line = fmt::format("log {} [{}]", agent, meeting_id);
    for (const auto& action : actions)
      line += fmt::format(" {}/{}/{}", action.kind.text(), action.description, action.ref.value_or("-"));
    seen.push_back(line);
    return std::vector<std::string>(actions.size(), "A");
  }
  store::Result<store::HandoffView> complete_handoff(std::string_view agent, std::string_view job_id, bool failed,
                                                    const std::optional<std::string>& note,
                                                    const std::optional<std::string>& claim) const override {
    seen.push_back(fmt::format("complete {} [{}] {} {} {}", agent, job_id, failed ? "failed" : "done",
                               note.value_or("-"), claim.value_or("-")));
    return view();
  }

 private:
  static store::HandoffView view() {
    return {.item = {.id = "J", .kind = "handoff", .executor = "laptop", .state = "claimed"}, .claim = "C"};
  }
};

TEST(McpHandoffTools, DefinitionsTellTheAgentHowToClaimAndFinish) {
  auto defs = handoffs::defs();
  ASSERT_EQ(defs.size(), 4u);
  const std::vector<std::pair<std::string, ToolEffect>> expected = {{"list_handoffs", ToolEffect::ReadOnly},
                                                                    {"get_handoff", ToolEffect::Write},
                                                                    {"log_actions", ToolEffect::Write},
                                                                    {"complete_handoff", ToolEffect::IdempotentWrite}};
  for (std::size_t i = 0; i < defs.size(); ++i) {
    EXPECT_EQ(defs[i].name, expected[i].first);
    EXPECT_EQ(defs[i].effect, expected[i].second);
    EXPECT_EQ(defs[i].input_schema.at("additionalProperties"), false);
  }
  EXPECT_EQ(defs[0].input_schema.at("required"), json::array());
  EXPECT_EQ(defs[0].input_schema.at("properties").at("state").at("enum"),
            json({"waiting", "ready", "claimed", "done", "failed", "cancelled"}));
  const json& actions = defs[2].input_schema.at("properties").at("actions");
  EXPECT_EQ(actions.at("minItems"), 1);
  EXPECT_EQ(actions.at("maxItems"), 100);
  EXPECT_EQ(actions.at("items").at("required"), json({"kind", "description"}));
  EXPECT_EQ(actions.at("items").at("additionalProperties"), false);
  EXPECT_EQ(actions.at("items").at("properties").at("kind"),
            json({{"type", "string"}, {"enum", {"todo", "calendar_hold", "brain_note", "link", "message", "other"}}}));
  EXPECT_EQ(defs[3].input_schema.at("required"), json({"job_id", "status", "claim"}));
  EXPECT_EQ(defs[3].input_schema.at("properties").at("status"),
            json({{"type", "string"}, {"enum", {"done", "failed"}}}));

  std::vector<std::string> names;
  for (const auto& def : tools::list()) names.push_back(def.name);
  auto at = [&](std::string_view name) { return std::ranges::find(names, name) - names.begin(); };
  EXPECT_EQ(at("list_handoffs") + 1, at("get_handoff"));
  EXPECT_LT(at("get_handoff"), at("log_actions"));
  EXPECT_LT(at("log_actions"), at("complete_handoff"));
}

struct Case {
  const char* tool;
  std::string arguments;
  // What reached the store, or the refusal when `error` is set.
  std::string answer;
  bool error = false;
};

TEST(McpHandoffTools, ArgumentsAreCheckedInTheirOrderBeforeTheStoreIsCalled) {
  const std::string long_agent(65, 'a');
  const std::string long_claim(129, 'c');
  const std::vector<Case> cases = {
      {"list_handoffs", "{}", "list ready -"},
      {"list_handoffs", R"({"state":" Claimed ","agent":"  "})", "list claimed -"},
      {"list_handoffs", R"({"state":"","agent":" Codex "})",
       "state must be one of waiting, ready, claimed, done, failed or cancelled.", true},
      {"list_handoffs", R"({"agent":")" + long_agent + R"("})", "agent can be at most 64 characters.", true},
      {"get_handoff", R"({"job_id":" J1 ","claim":"   "})", "get me [J1] -"},
      {"get_handoff", R"({"job_id":"","claim":")" + long_claim + R"("})",
       "claim can be at most 128 characters.", true},
      {"get_handoff", R"({"job":"J1"})",
       "The arguments for get_handoff are not valid: unknown field `job`, expected `job_id` or `claim`.", true},
      {"get_handoff", R"({"job_id":null})",
       "The arguments for get_handoff are not valid: invalid type: null, expected a string.", true},
      {"log_actions", R"({"meeting_id":"M","actions":[{"kind":" todo ","description":" Filed ","ref":" "},
                        ["link","Linked","https://x"]]})",
       "log me [M] todo/Filed/- link/Linked/https://x"},
      {"log_actions", R"({"meeting_id":"M","actions":[]})", "actions needs at least 1 item.", true},
      {"log_actions", R"({"meeting_id":" ","actions":[{"kind":"Todo","description":"x"}]})",
       "kind must be one of todo, calendar_hold, brain_note, link, message or other.", true},
      {"log_actions", R"({"meeting_id":"M","actions":[["todo","x"]]})",
       "The arguments for log_actions are not valid: invalid length 2, expected struct ActionArg with 3 elements.",
       true},
      {"complete_handoff", R"({"job_id":"J","status":" failed ","note":" ","claim":null})",
       "complete me [J] failed - -"},
      {"complete_handoff", R"({"job_id":" ","status":"Done"})", "status must be done or failed.", true},
      {"complete_handoff", R"({"job_id":" ","status":"done","note":"ok","claim":" C "})", "job_id cannot be empty.",
       true},
  };
  for (const Case& c : cases) {
    RecordingStore store;
    auto answer = tools::call(store, "me", c.tool, json::parse(c.arguments));
    if (c.error) {
      ASSERT_FALSE(answer) << c.arguments;
      EXPECT_EQ(answer.error().message(), c.answer) << c.arguments;
      EXPECT_EQ(answer.error().kind(), ToolError::Kind::BadArguments) << c.arguments;
      EXPECT_TRUE(store.seen.empty()) << c.arguments;
    } else {
      ASSERT_TRUE(answer) << c.arguments << ": " << answer.error().message();
      EXPECT_EQ(store.seen, std::vector<std::string>{c.answer});
    }
  }
}

TEST(McpHandoffTools, ResultsAreWrittenAsTheToolsPromise) {
  RecordingStore store;
  auto listed = tools::call(store, "me", "list_handoffs", json::object());
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->at("jobs").size(), 1u);
  EXPECT_EQ(listed->at("jobs")[0].size(), 12u);
  auto got = tools::call(store, "me", "get_handoff", {{"job_id", "J"}});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->at("claim"), "C");
  EXPECT_FALSE(got->contains("identity_changes"));
  std::vector<json> hundred(100, {{"kind", "other"}, {"description", "d"}});
  auto logged = tools::call(store, "me", "log_actions", {{"meeting_id", "M"}, {"actions", hundred}});
  ASSERT_TRUE(logged);
  EXPECT_EQ(logged->at("ids").size(), 100u);
  hundred.push_back(hundred.back());
  auto too_many = tools::call(store, "me", "log_actions", {{"meeting_id", "M"}, {"actions", hundred}});
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().message(), "actions can have at most 100 items.");
}

}  // namespace
}  // namespace qarn_mcp::tools::handoff_tools_test
