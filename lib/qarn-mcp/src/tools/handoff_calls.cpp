// The hand-off tools' calls: each argument checked in the documented order,
// the first failure answered, then one store operation.
#include <optional>
#include <string>

#include "qarn_core/repo/agents.hpp"
#include "qarn_mcp/store/store.hpp"
#include "qarn_mcp/tools/args.hpp"
#include "qarn_mcp/tools/handoffs.hpp"
#include "qarn_mcp/tools/result.hpp"
#include "qarn_support/text.hpp"

namespace qarn_mcp::tools::handoffs {
namespace {

using qarn_core::repo::ActionKind;
using qarn_core::repo::HandoffState;

constexpr std::size_t kIdChars = 128;
constexpr std::size_t kAgentChars = 64;
constexpr std::size_t kTextChars = 4000;
constexpr std::size_t kRefChars = 1000;
constexpr std::size_t kMaxActions = 100;

Result<HandoffState> state_of(const std::optional<std::string>& given) {
  if (!given) return HandoffState(HandoffState::ready);
  const HandoffState state = HandoffState::from_text(qarn_support::ascii_lower(qarn_support::trim(*given)));
  if (!state.is_known())
    return std::unexpected(bad("state must be one of waiting, ready, claimed, done, failed or cancelled."));
  return state;
}

Result<> list(const store::McpStore& store, const nlohmann::json& arguments) {
  auto args = QARN_TRY(parse<ListHandoffsArgs>("list_handoffs", arguments));
  auto state = QARN_TRY(state_of(args.state));
  auto agent = QARN_TRY(opt_text("agent", args.agent, kAgentChars));
  auto jobs = QARN_TRY(store.list_handoffs(state, agent));
  auto listed = nlohmann::json::array();
  for (const auto& job : jobs) listed.push_back(store::serialize(job));
  return to_json(nlohmann::json{{"jobs", std::move(listed)}});
}

Result<> get(const store::McpStore& store, std::string_view agent, const nlohmann::json& arguments) {
  auto args = QARN_TRY(parse<JobArgs>("get_handoff", arguments));
  auto claim = QARN_TRY(opt_text("claim", args.claim, kIdChars));
  auto job_id = QARN_TRY(text("job_id", args.job_id, kIdChars));
  auto view = QARN_TRY(store.get_handoff(agent, job_id, claim));
  return to_json(view);
}

Result<store::ActionInput> action_of(const ActionArg& action) {
  const ActionKind kind = ActionKind::from_text(qarn_support::trim(action.kind));
  if (!kind.is_known())
    return std::unexpected(bad("kind must be one of todo, calendar_hold, brain_note, link, message or other."));
  auto description = QARN_TRY(name_text("description", action.description, kTextChars));
  auto ref = QARN_TRY(opt_name_text("ref", action.ref, kRefChars));
  return store::ActionInput{.kind = kind, .description = std::move(description), .ref = std::move(ref)};
}

Result<> log(const store::McpStore& store, std::string_view agent, const nlohmann::json& arguments) {
  auto args = QARN_TRY(parse<ActionsArgs>("log_actions", arguments));
  QARN_CHECK(count("actions", args.actions.size(), 1, kMaxActions));
  auto actions = QARN_TRY(each(args.actions, action_of));
  auto meeting_id = QARN_TRY(text("meeting_id", args.meeting_id, kIdChars));
  auto ids = QARN_TRY(store.log_actions(agent, meeting_id, actions));
  return to_json(nlohmann::json{{"ids", std::move(ids)}});
}

Result<> complete(const store::McpStore& store, std::string_view agent, const nlohmann::json& arguments) {
  auto args = QARN_TRY(parse<CompleteArgs>("complete_handoff", arguments));
  const std::string_view status = qarn_support::trim(args.status);
  if (status != "done" && status != "failed") return std::unexpected(bad("status must be done or failed."));
  auto note = QARN_TRY(opt_lines_text("note", args.note, kTextChars));
  auto claim = QARN_TRY(opt_text("claim", args.claim, kIdChars));
  auto job_id = QARN_TRY(text("job_id", args.job_id, kIdChars));
  auto view = QARN_TRY(store.complete_handoff(agent, job_id, status == "failed", note, claim));
  return to_json(view);
}

}  // namespace

Result<> call(const store::McpStore& store, std::string_view agent, std::string_view name,
              const nlohmann::json& arguments) {
  if (name == "list_handoffs") return list(store, arguments);
  if (name == "get_handoff") return get(store, agent, arguments);
  if (name == "log_actions") return log(store, agent, arguments);
  if (name == "complete_handoff") return complete(store, agent, arguments);
  return std::unexpected(unknown(name));
}

}  // namespace qarn_mcp::tools::handoffs
