// The hand-off commands (see corvane/commands/agents.hpp): ids checked, the
// filing and receipts of the agent library run on the blocking pool with the
// app's main database, errors turned into sentences by `agent_error`.
#include "corvane/commands/agents.hpp"

#include <iterator>

#include "corvane/bridge/blocking.hpp"
#include "corvane/commands/agent_options.hpp"
#include "corvane/commands/agent_profiles.hpp"
#include "corvane/shell/events.hpp"
#include "corvane/shell/state.hpp"
#include "library_call.hpp"
#include "qarn_agent/handoff/manual.hpp"

namespace corvane::commands::agents {
namespace {

using qarn_core::Db;

qarn_core::Awaitable<Reply> send_now(Call call) {
  auto shared = call.state<state::AppState>();
  if (!shared) co_return std::unexpected(std::move(shared.error()));
  auto meeting_id = call.string_arg("meetingId");
  if (!meeting_id) co_return std::unexpected(std::move(meeting_id.error()));
  auto work = [db = (*shared)->db, settings = (*shared)->settings(), id = *meeting_id,
               clock = clock_of(call)]() -> Reply {
    auto job = send_meeting(*db, settings, id, clock->now_ms());
    if (!job) return std::unexpected(std::move(job.error()));
    return *job ? (*job)->to_json() : json_null();
  };
  auto reply = co_await blocking(std::move(work));
  if (reply) {
    poke(call.app());
    events::emit_updated(call.app(), trimmed_id(*meeting_id));
  }
  co_return reply;
}

qarn_core::Awaitable<Reply> retry_handoff(Call call) {
  auto library = library_of(call);
  if (!library) co_return std::unexpected(std::move(library.error()));
  auto job_id = call.string_arg("jobId");
  if (!job_id) co_return std::unexpected(std::move(job_id.error()));
  auto work = [id = std::move(*job_id), clock = clock_of(call)](const Db& db, const std::filesystem::path&) -> Reply {
    auto job = retry_job(db, id, clock->now_ms());
    if (!job) return std::unexpected(std::move(job.error()));
    return job->to_json();
  };
  auto reply = co_await reply_on(std::move(*library), std::move(work));
  if (reply) poke(call.app());
  co_return reply;
}

qarn_core::Awaitable<Reply> get_receipt(Call call) {
  auto library = library_of(call);
  if (!library) co_return std::unexpected(std::move(library.error()));
  auto meeting_id = call.string_arg("meetingId");
  if (!meeting_id) co_return std::unexpected(std::move(meeting_id.error()));
  auto work = [id = std::move(*meeting_id)](const Db& db, const std::filesystem::path&) -> Reply {
    auto receipt = receipt_of(db, id);
    if (!receipt) return std::unexpected(std::move(receipt.error()));
    return *receipt ? qarn_agent::handoff::to_json(**receipt) : json_null();
  };
  co_return co_await reply_on(std::move(*library), std::move(work));
}

qarn_core::Awaitable<Reply> list_agent_runs(Call call) {
  auto library = library_of(call);
  if (!library) co_return std::unexpected(std::move(library.error()));
  auto meeting_id = call.string_arg("meetingId");
  if (!meeting_id) co_return std::unexpected(std::move(meeting_id.error()));
  auto work = [id = std::move(*meeting_id)](const Db& db, const std::filesystem::path&) -> Reply {
    auto runs = runs_of(db, id);
    if (!runs) return std::unexpected(std::move(runs.error()));
    return to_json(*runs);
  };
  co_return co_await reply_on(std::move(*library), std::move(work));
}

}  // namespace

Answered<std::optional<JobView>> send_meeting(const Db& db, const qarn_core::settings::Settings& settings,
                                              std::string_view meeting_id, std::int64_t now) {
  const auto id = ulid_arg(meeting_id);
  if (!id) return std::unexpected(std::string(kNotUnderstood));
  auto job = qarn_agent::handoff::send_now_for(db, settings, *id, now);
  if (!job) return std::unexpected(agent_error(job.error()));
  if (!*job) return std::optional<JobView>();
  return std::optional<JobView>(JobView::of(**job));
}

Answered<JobView> retry_job(const Db& db, std::string_view job_id, std::int64_t now) {
  const auto id = ulid_arg(job_id);
  if (!id) return std::unexpected(std::string(kNotUnderstood));
  auto job = qarn_agent::handoff::retry_for(db, *id, now);
  if (!job) return std::unexpected(agent_error(job.error()));
  return JobView::of(*job);
}

Answered<std::optional<qarn_agent::handoff::Receipt>> receipt_of(const Db& db, std::string_view meeting_id) {
  const auto id = ulid_arg(meeting_id);
  if (!id) return std::unexpected(std::string(kNotUnderstood));
  auto receipt = qarn_agent::handoff::receipt(db, *id);
  if (!receipt) return std::unexpected(agent_error(receipt.error()));
  return std::move(*receipt);
}

Answered<std::vector<AgentRunView>> runs_of(const Db& db, std::string_view meeting_id) {
  const auto id = ulid_arg(meeting_id);
  if (!id) return std::unexpected(std::string(kNotUnderstood));
  auto runs = qarn_agent::handoff::runs_for_meeting(db, *id);
  if (!runs) return std::unexpected(agent_error(runs.error()));
  std::vector<AgentRunView> views;
  views.reserve(runs->size());
  for (const auto& run : *runs) views.push_back(AgentRunView::of(run));
  return views;
}

std::vector<Command> commands() {
  std::vector<Command> table{
      {.name = "send_now", .mode = Mode::Async, .async = send_now},
      {.name = "retry_handoff", .mode = Mode::Async, .async = retry_handoff},
      {.name = "get_receipt", .mode = Mode::Async, .async = get_receipt},
      {.name = "list_agent_runs", .mode = Mode::Async, .async = list_agent_runs},
  };
  std::ranges::move(profile_commands(), std::back_inserter(table));
  std::ranges::move(check_commands(), std::back_inserter(table));
  std::ranges::move(agent_options::commands(), std::back_inserter(table));
  return table;
}

}  // namespace corvane::commands::agents
