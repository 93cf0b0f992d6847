// `get_meeting_brief` and `regenerate_summary`. Nothing is locked across the
// checks of a regeneration: what changes between them and the filing of the
// job is left to `queue_regenerate`, which checks again.
#include "corvane/commands/brain_brief.hpp"

#include <nlohmann/json.hpp>

#include "brain_call.hpp"
#include "corvane/commands/agents.hpp"
#include "corvane/commands/brain.hpp"
#include "corvane/commands/brain_templates.hpp"
#include "qarn_agent/brain/source.hpp"
#include "qarn_core/repo/agent_runs.hpp"
#include "qarn_core/repo/briefs.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"
#include "views/dto_json.hpp"

namespace corvane::commands::brain {
namespace {

using qarn_core::repo::HandoffJob;
using qarn_core::repo::HandoffState;

constexpr std::string_view kSummaryBeingWritten = "A summary is being written now. Try again when it finishes.";
constexpr std::string_view kBriefNotTranscribed = "This meeting is not transcribed yet, so it cannot be summarized.";
constexpr std::string_view kBriefNoAiSource = "Set up AI in Settings to regenerate summaries.";

bool same_brief_writer(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return a && b && qarn_support::iequals_ascii(qarn_support::trim(*a), qarn_support::trim(*b));
}

std::int64_t brief_job_time(const HandoffJob& job) { return job.updated_at.value_or(job.created_at.value_or(0)); }

// The last `count` characters (not bytes) of the text.
std::string last_chars_of(std::string_view text, std::size_t count) {
  std::vector<std::size_t> starts;
  for (std::size_t pos = 0; pos < text.size();) {
    starts.push_back(pos);
    qarn_support::next_code_point(text, pos);
  }
  if (starts.size() <= count) return std::string(text);
  return std::string(text.substr(starts[starts.size() - count]));
}

// The end of the job's last run's log, none when there is nothing to show.
Answered<std::optional<std::string>> failed_run_message(const qarn_core::Db& db, const HandoffJob& job) {
  auto runs = or_db_error(qarn_core::repo::AgentRunRepo(db).for_job(job.id));
  if (!runs) return std::unexpected(std::move(runs.error()));
  if (runs->empty() || !runs->back().log_tail) return std::optional<std::string>();
  const auto tail = qarn_support::trim(*runs->back().log_tail);
  if (tail.empty()) return std::optional<std::string>();
  return std::optional<std::string>(last_chars_of(tail, kJobMessageChars));
}

// What the page shows of the latest built-in job: none for one that is
// over, or that ended before the stored brief was written.
Answered<std::optional<BriefJob>> latest_brief_job(const qarn_core::Db& db, const qarn_core::repo::BriefRow& row) {
  auto jobs = orvek_jobs(db, row.meeting_id);
  if (!jobs) return std::unexpected(std::move(jobs.error()));
  if (jobs->empty()) return std::optional<BriefJob>();
  const HandoffJob& job = jobs->back();
  BriefJob shown;
  if (job.state == HandoffState::waiting || job.state == HandoffState::ready) shown.state = BriefJobState::Pending;
  else if (job.state == HandoffState::claimed) shown.state = BriefJobState::Running;
  else if (job.state == HandoffState::failed) shown.state = BriefJobState::Failed;
  else return std::optional<BriefJob>();
  shown.updated_at = brief_job_time(job);
  if (row.body && shown.updated_at <= row.updated_at) return std::optional<BriefJob>();
  if (shown.state == BriefJobState::Failed) {
    auto message = failed_run_message(db, job);
    if (!message) return std::unexpected(std::move(message.error()));
    shown.message = std::move(*message);
  }
  return std::optional<BriefJob>(std::move(shown));
}

// The stored brief, shown only while the meeting's summary still comes from
// the agent that wrote it.
std::optional<qarn_agent::brain::schema::Brief> shown_brief(const qarn_core::repo::BriefRow& row,
                                                            const std::optional<qarn_core::repo::SummaryFields>& summary) {
  if (!summary || !same_brief_writer(row.agent_name, summary->summary_agent) || !row.body) return std::nullopt;
  auto brief = qarn_agent::brain::schema::from_json_text(*row.body);
  if (!brief) {
    qarn_log::warn(kTarget, "meeting {}: the stored brief could not be read", row.meeting_id);
    return std::nullopt;
  }
  return std::move(*brief);
}

std::string_view brief_job_state_text(BriefJobState state) {
  switch (state) {
    case BriefJobState::Running: return "running";
    case BriefJobState::Failed: return "failed";
    case BriefJobState::Pending: break;
  }
  return "pending";
}

qarn_core::Awaitable<Reply> get_meeting_brief(Call call) {
  auto meeting_id = call.string_arg("meetingId");
  if (!meeting_id) co_return std::unexpected(std::move(meeting_id.error()));
  auto work = [id = std::move(*meeting_id)](const qarn_core::Db& db, const std::filesystem::path&) -> Reply {
    auto view = meeting_brief(db, id);
    if (!view) return std::unexpected(std::move(view.error()));
    return *view ? to_json(**view) : json_null();
  };
  co_return co_await on_library(call, std::move(work));
}

qarn_core::Awaitable<Reply> regenerate_summary(Call call) {
  auto app_state = call.state<state::AppState>();
  if (!app_state) co_return std::unexpected(std::move(app_state.error()));
  auto meeting_id = call.string_arg("meetingId");
  if (!meeting_id) co_return std::unexpected(std::move(meeting_id.error()));
  auto template_id = call.string_arg("templateId");
  if (!template_id) co_return std::unexpected(std::move(template_id.error()));
  auto work = [db = (*app_state)->db, data_dir = (*app_state)->data_dir, settings = (*app_state)->settings(),
               meeting_id = std::move(*meeting_id), template_id = std::move(*template_id)] {
    return regenerate(*db, settings, data_dir, meeting_id, template_id);
  };
  auto outcome = co_await blocking(std::move(work));
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  if (outcome->queued) agents::poke(call.app());
  co_return outcome->body();
}

}  // namespace

Answered<std::vector<HandoffJob>> orvek_jobs(const qarn_core::Db& db, std::string_view meeting_id) {
  auto jobs = or_db_error(qarn_core::repo::HandoffRepo(db).for_meeting(meeting_id));
  if (!jobs) return std::unexpected(std::move(jobs.error()));
  std::erase_if(*jobs, [](const HandoffJob& job) {
    return !job.agent_name || !qarn_support::iequals_ascii(qarn_support::trim(*job.agent_name),
                                                           qarn_agent::brain::source::kBuiltinAgentName);
  });
  return std::move(*jobs);
}

RegenerateOutcome not_queued(std::string message) { return RegenerateOutcome{std::move(message), false}; }

Answered<std::optional<MeetingBriefView>> meeting_brief(const qarn_core::Db& db, std::string_view meeting_id) {
  const auto id = ulid_arg(meeting_id);
  if (!id) return std::unexpected(std::string(kNotUnderstood));
  auto row = or_db_error(qarn_core::repo::BriefRepo(db).get(*id));
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::optional<MeetingBriefView>();
  auto summary = or_db_error(qarn_core::repo::MeetingRepo(db).summary_fields(*id));
  if (!summary) return std::unexpected(std::move(summary.error()));
  auto job = latest_brief_job(db, **row);
  if (!job) return std::unexpected(std::move(job.error()));

  MeetingBriefView view;
  view.brief = shown_brief(**row, *summary);
  view.meeting_id = std::move((*row)->meeting_id);
  view.template_id = std::move((*row)->template_name);
  view.model = std::move((*row)->model);
  view.agent_name = std::move((*row)->agent_name);
  view.updated_at = (*row)->updated_at;
  view.job = std::move(*job);
  return std::optional<MeetingBriefView>(std::move(view));
}

Answered<RegenerateOutcome> regenerate(const qarn_core::Db& db, const qarn_core::settings::Settings& settings,
                                       const std::filesystem::path& data_dir, std::string_view meeting_id,
                                       std::string_view template_id) {
  const auto id = ulid_arg(meeting_id);
  if (!id) return std::unexpected(std::string(kNotUnderstood));
  const auto chosen = find_template(qarn_agent::brain::settings::load(data_dir), template_id);
  if (!chosen) return not_queued(std::string(kTemplateGone));
  if (qarn_agent::brain::source::builtin_profile(settings) == nullptr) return not_queued(std::string(kBriefNoAiSource));

  auto meeting = or_db_error(qarn_core::repo::MeetingRepo(db).get(*id));
  if (!meeting) return std::unexpected(std::move(meeting.error()));
  if (!*meeting) return std::unexpected(std::string(kMeetingGone));
  if ((*meeting)->status != qarn_core::repo::Status::ready) return not_queued(std::string(kBriefNotTranscribed));

  auto jobs = orvek_jobs(db, *id);
  if (!jobs) return std::unexpected(std::move(jobs.error()));
  if (std::ranges::any_of(*jobs, [](const HandoffJob& job) { return job.state == HandoffState::claimed; }))
    return not_queued(std::string(kSummaryBeingWritten));

  if (auto recorded = qarn_core::repo::BriefRepo(db).set_template(*id, chosen->id); !recorded)
    return std::unexpected(regenerate_error(recorded.error()));
  auto outcome = qarn_agent::brain::builtin::queue_regenerate(db, settings, *id);
  if (!outcome) return std::unexpected(regenerate_error(outcome.error()));
  return std::move(*outcome);
}

std::string to_json(const MeetingBriefView& view) {
  nlohmann::ordered_json job = nullptr;
  if (view.job) {
    job = nlohmann::ordered_json::object();
    job["state"] = brief_job_state_text(view.job->state);
    job["message"] = dto::or_null(view.job->message);
    job["updatedAt"] = view.job->updated_at;
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["meetingId"] = view.meeting_id;
  out["brief"] = view.brief ? qarn_agent::brain::schema::to_json_value(*view.brief) : nlohmann::ordered_json(nullptr);
  out["template"] = view.template_id;
  out["model"] = dto::or_null(view.model);
  out["agentName"] = dto::or_null(view.agent_name);
  out["updatedAt"] = view.updated_at;
  out["job"] = std::move(job);
  return dto::dump(out);
}

std::vector<Command> brief_commands() {
  return {
      {.name = "get_meeting_brief", .mode = commands::Mode::Async, .async = get_meeting_brief},
      {.name = "regenerate_summary", .mode = commands::Mode::Async, .async = regenerate_summary},
  };
}

}  // namespace corvane::commands::brain
