#include "qarn_agent/handoff/receipt.hpp"

#include <algorithm>
#include <iterator>

#include <nlohmann/json.hpp>

namespace qarn_agent::handoff {
namespace {

using nlohmann::ordered_json;
using qarn_core::repo::ActionKind;
using qarn_core::repo::AgentAction;

// The note the hand-off completion tool records ("job:" and the job id) is
// listed but not counted.
bool is_completion_note(const AgentAction& action) {
  return action.kind == ActionKind::other && action.ref && action.ref->size() > 3 && action.ref->starts_with("job:");
}

void count(ReceiptCounts& counts, const AgentAction& action) {
  if (is_completion_note(action)) return;
  switch (action.kind.known().value_or(ActionKind::other)) {
    case ActionKind::todo: ++counts.todo; break;
    case ActionKind::calendar_hold: ++counts.calendar_hold; break;
    case ActionKind::link: ++counts.link; break;
    case ActionKind::brain_note: ++counts.brain_note; break;
    case ActionKind::message:
    case ActionKind::other: ++counts.other; break;
  }
}

template <class T>
ordered_json or_null(const std::optional<T>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}

bool written_by_import(const qarn_core::repo::HandoffJob& job) {
  return job.kind == qarn_core::repo::HandoffKind::handoff && job.completed_by == qarn_core::repo::kImportCompleter &&
         job.payload == qarn_core::repo::kImportHandoffPayload;
}

}  // namespace

qarn_core::Result<std::optional<Receipt>> receipt(const qarn_core::Db& db, std::string_view meeting_id) {
  auto jobs = qarn_core::repo::HandoffRepo(db).for_meeting(meeting_id);
  if (!jobs) return std::unexpected(jobs.error());
  if (jobs->empty()) return std::optional<Receipt>();
  auto actions = qarn_core::repo::AgentActionRepo(db).for_meeting(meeting_id);
  if (!actions) return std::unexpected(actions.error());

  const auto& job = jobs->back();
  Receipt out{
      .job_id = job.id,
      .kind = std::string(job.kind.text()),
      .state = std::string(job.state.text()),
      .agent_name = job.agent_name,
      .at = job.updated_at,
      .imported = written_by_import(job),
  };
  for (const auto& action : *actions) {
    count(out.counts, action);
    out.actions.push_back(ReceiptAction{
        .id = action.id,
        .kind = std::string(action.kind.text()),
        .description = action.description,
        .reference = action.ref,
        .created_at = action.created_at,
        .created_by = action.created_by,
    });
  }
  return std::optional<Receipt>(std::move(out));
}

qarn_core::Result<std::vector<qarn_core::repo::AgentRun>> runs_for_meeting(const qarn_core::Db& db,
                                                                           std::string_view meeting_id) {
  auto jobs = qarn_core::repo::HandoffRepo(db).for_meeting(meeting_id);
  if (!jobs) return std::unexpected(jobs.error());
  const qarn_core::repo::AgentRunRepo repo(db);
  std::vector<qarn_core::repo::AgentRun> runs;
  for (const auto& job : *jobs) {
    auto of_job = repo.for_job(job.id);
    if (!of_job) return std::unexpected(of_job.error());
    std::ranges::move(*of_job, std::back_inserter(runs));
  }
  // An absent start sorts before every time, as an empty optional does.
  std::ranges::stable_sort(runs, {}, &qarn_core::repo::AgentRun::started_at);
  return runs;
}

std::string to_json(const Receipt& receipt) {
  ordered_json actions = ordered_json::array();
  for (const auto& action : receipt.actions) {
    actions.push_back(ordered_json{
        {"id", action.id},
        {"kind", action.kind},
        {"description", or_null(action.description)},
        {"reference", or_null(action.reference)},
        {"createdAt", or_null(action.created_at)},
        {"createdBy", or_null(action.created_by)},
    });
  }
  const ordered_json counts{
      {"todo", receipt.counts.todo},
      {"calendar_hold", receipt.counts.calendar_hold},
      {"link", receipt.counts.link},
      {"brain_note", receipt.counts.brain_note},
      {"other", receipt.counts.other},
  };
  return ordered_json{
      {"jobId", receipt.job_id},
      {"kind", receipt.kind},
      {"state", receipt.state},
      {"agentName", or_null(receipt.agent_name)},
      {"at", or_null(receipt.at)},
      {"imported", receipt.imported},
      {"counts", counts},
      {"actions", std::move(actions)},
  }
      // Agents' texts may carry bytes that are not UTF-8: replaced, never a failure.
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace qarn_agent::handoff
