// Filing one meeting in a collection (`set_meeting_collection`) and naming
// the assistant a collection's meetings are handed to
// (`set_collection_agent`). Moving a selection is the organizing module's.
#include "corvane/commands/meetings.hpp"
#include "corvane/shell/events.hpp"
#include "library_call.hpp"
#include "meetings_private.hpp"
#include "qarn_core/repo/collections.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/text/text.hpp"
#include "qarn_core/text/unicode.hpp"
#include "qarn_support/utf8.hpp"

namespace corvane::commands::meetings {
namespace {

using qarn_core::Db;
using Kind = qarn_core::Error::Kind;

qarn_core::Awaitable<Reply> set_meeting_collection(Call call) {
  auto library = library_of(call);
  if (!library) co_return std::unexpected(std::move(library.error()));
  auto raw = call.string_arg("id");
  if (!raw) co_return std::unexpected(std::move(raw.error()));
  // The collection id is used as sent: an empty one names no collection.
  auto collection_id = call.optional_string_arg("collectionId");
  if (!collection_id) co_return std::unexpected(std::move(collection_id.error()));
  const std::string id = trimmed_id(*raw);
  auto work = [id, collection_id = std::move(*collection_id)](const Db& db, const auto&) -> Reply {
    auto moved = move_to(db, id, collection_id);
    if (!moved) return std::unexpected(std::move(moved.error()));
    return json_null();
  };
  auto reply = co_await reply_on(std::move(*library), std::move(work));
  if (reply) events::emit_updated(call.app(), id);
  co_return reply;
}

qarn_core::Awaitable<Reply> collection_agent_command(Call call) {
  auto app_state = call.state<state::AppState>();
  if (!app_state) co_return std::unexpected(std::move(app_state.error()));
  auto collection_id = call.string_arg("collectionId");
  if (!collection_id) co_return std::unexpected(std::move(collection_id.error()));
  auto agent_name = call.optional_string_arg("agentName");
  if (!agent_name) co_return std::unexpected(std::move(agent_name.error()));
  std::shared_ptr<const state::AppState> state = std::move(*app_state);
  auto set = co_await set_collection_agent(std::move(state), std::move(*collection_id), std::move(*agent_name));
  if (!set) co_return std::unexpected(std::move(set.error()));
  co_return json_null();
}

}  // namespace

Answered<void> move_to(const Db& db, const std::string& meeting_id, const std::optional<std::string>& collection_id) {
  auto moved = qarn_core::repo::MeetingRepo(db).set_collection(meeting_id, collection_id);
  if (moved) return {};
  // The only refusal of the move is the collection check.
  if (moved.error().is(Kind::Invalid)) return std::unexpected(std::string(kCollectionGone));
  return std::unexpected(db_error(moved.error()));
}

Answered<void> set_agent(const Db& db, const std::string& collection_id, const std::optional<std::string>& agent_name) {
  std::optional<std::string> stored;
  if (agent_name) {
    const std::string_view name = qarn_core::trim(*agent_name);
    if (!name.empty()) {
      if (qarn_support::holds_control(name)) return std::unexpected(std::string(kNotUnderstood));
      if (qarn_core::char_count(name) > kMaxAgentNameChars) return std::unexpected(std::string(kAgentNameTooLong));
      stored = std::string(name);
    }
  }
  auto set = qarn_core::repo::CollectionRepo(db).set_agent_name(collection_id, stored);
  if (set) return {};
  if (set.error().is(Kind::NotFound)) return std::unexpected(std::string(kCollectionGone));
  return std::unexpected(db_error(set.error()));
}

qarn_core::Awaitable<Answered<void>> set_collection_agent(std::shared_ptr<const state::AppState> state,
                                                          std::string collection_id,
                                                          std::optional<std::string> agent_name) {
  auto work = [db = state->db, collection_id = std::move(collection_id), agent_name = std::move(agent_name)]() {
    return set_agent(*db, collection_id, agent_name);
  };
  co_return co_await blocking(std::move(work));
}

std::vector<Command> collection_commands() {
  return {
      {.name = "set_meeting_collection", .mode = Mode::Async, .async = set_meeting_collection},
      {.name = "set_collection_agent", .mode = Mode::Async, .async = collection_agent_command},
  };
}

}  // namespace corvane::commands::meetings
