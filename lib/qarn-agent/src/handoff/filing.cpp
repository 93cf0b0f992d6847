#include "qarn_agent/handoff/filing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <ranges>

#include <nlohmann/json.hpp>

#include "qarn_agent/handoff/route.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/repo/questions.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/saturating.hpp"
#include "qarn_support/text.hpp"

namespace qarn_agent::handoff {
namespace {

using qarn_core::repo::HandoffJob;
using qarn_core::repo::HandoffKind;
using qarn_core::repo::HandoffRepo;
using qarn_core::repo::HandoffState;

// The payload's integer "finished_at", when it has one that fits.
std::optional<std::int64_t> finished_at_of(const std::optional<std::string>& payload) {
  if (!payload) return std::nullopt;
  const auto json = nlohmann::json::parse(*payload, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return std::nullopt;
  const auto found = json.find("finished_at");
  if (found == json.end()) return std::nullopt;
  if (found->is_number_unsigned()) {
    const auto value = found->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  if (found->is_number_integer()) return found->get<std::int64_t>();
  return std::nullopt;
}

// Only questions still open hold a job back.
qarn_core::Result<bool> naming_done(const qarn_core::Db& db, const std::string& meeting_id) {
  auto questions = qarn_core::repo::QuestionRepo(db).for_meeting(meeting_id);
  if (!questions) return std::unexpected(questions.error());
  return std::ranges::none_of(*questions,
                              [](const auto& q) { return q.state == qarn_core::repo::QuestionState::Open; });
}

}  // namespace

std::string handoff_dedup_key(std::string_view meeting_id) { return fmt::format("handoff:{}", meeting_id); }

qarn_core::Result<std::optional<HandoffJob>> handoff_job(const qarn_core::Db& db, std::string_view meeting_id) {
  auto jobs = HandoffRepo(db).for_meeting(meeting_id);
  if (!jobs) return std::unexpected(jobs.error());
  const auto last = std::ranges::find_if(*jobs | std::views::reverse, [](const HandoffJob& job) {
    return job.kind == HandoffKind::handoff && job.state != HandoffState::cancelled;
  });
  if (last == (*jobs | std::views::reverse).end()) return std::optional<HandoffJob>();
  return std::optional<HandoffJob>(*last);
}

qarn_core::Result<bool> is_ready(const qarn_core::Db& db, std::string_view device_name, const HandoffJob& job,
                                 std::int64_t now) {
  auto base = finished_at_of(job.payload);
  if (!base) base = job.created_at;
  if (base && now >= qarn_support::saturating_add(*base, kNamingWaitMs)) return true;
  if (!job.meeting_id) return true;
  auto meeting = qarn_core::repo::MeetingRepo(db).get(*job.meeting_id);
  if (!meeting) return std::unexpected(meeting.error());
  if (!*meeting) return false;
  // Only the device that recorded the meeting asked its naming questions;
  // a meeting from elsewhere waits the whole time.
  const auto here = qarn_support::trim(device_name);
  if (here.empty() || here != qarn_support::trim((*meeting)->origin_device)) return false;
  return naming_done(db, *job.meeting_id);
}

qarn_core::Result<bool> follow_meeting(const qarn_core::Db& db, const qarn_core::settings::Settings& settings,
                                       const HandoffJob& job) {
  if (!job.meeting_id) return true;
  auto routed = route(db, settings, *job.meeting_id);
  if (!routed) return std::unexpected(routed.error());
  if (!*routed) return false;
  const auto& to = **routed;
  if (job.agent_name && qarn_support::iequals_ascii(*job.agent_name, to.agent_name) && job.executor == to.executor)
    return true;
  auto moved = HandoffRepo(db).reroute(job.id, to.agent_name, to.executor);
  if (!moved) return std::unexpected(moved.error());
  return true;
}

qarn_core::Result<HandoffJob> reload(const qarn_core::Db& db, std::string_view job_id) {
  auto job = HandoffRepo(db).get(job_id);
  if (!job) return std::unexpected(job.error());
  if (!*job) return std::unexpected(qarn_core::Error::not_found(fmt::format("handoff job {}", job_id)));
  return std::move(**job);
}

qarn_core::Result<std::optional<HandoffJob>> make_handoff_for(const qarn_core::Db& db,
                                                              const qarn_core::settings::Settings& settings,
                                                              std::string_view meeting_id, std::int64_t finished_at) {
  const HandoffRepo jobs(db);
  auto existing = handoff_job(db, meeting_id);
  if (!existing) return std::unexpected(existing.error());
  if (*existing) {
    if (auto cleared = jobs.clear_due(meeting_id); !cleared) return std::unexpected(cleared.error());
    return existing;
  }

  auto routed = route(db, settings, meeting_id);
  if (!routed) return std::unexpected(routed.error());
  if (!*routed) {
    qarn_log::info(kTarget, "meeting {}: no agent to hand it to", meeting_id);
    if (auto cleared = jobs.clear_due(meeting_id); !cleared) return std::unexpected(cleared.error());
    return std::optional<HandoffJob>();
  }

  const qarn_core::repo::NewHandoffJob wanted{
      .meeting_id = std::string(meeting_id),
      .kind = HandoffKind::handoff,
      .agent_name = (*routed)->agent_name,
      .executor = (*routed)->executor,
      .payload = nlohmann::json{{"finished_at", finished_at}}.dump(),
  };
  auto made = jobs.create_once(wanted, handoff_dedup_key(meeting_id));
  if (!made) return std::unexpected(made.error());
  HandoffJob job = std::move(made->job);
  if (made->created) {
    qarn_log::info(kTarget, "meeting {}: hand-off job {} made", meeting_id, job.id);
    // At filing only the naming rule can make the job ready; the wait
    // itself counts from the next promotion.
    auto ready = is_ready(db, settings.device_name, job, finished_at);
    if (!ready) return std::unexpected(ready.error());
    if (*ready) {
      if (auto moved = jobs.mark_ready(job.id, finished_at); !moved) return std::unexpected(moved.error());
    }
    auto stored = reload(db, job.id);
    if (!stored) return std::unexpected(stored.error());
    job = std::move(*stored);
  }
  if (auto cleared = jobs.clear_due(meeting_id); !cleared) return std::unexpected(cleared.error());
  return std::optional<HandoffJob>(std::move(job));
}

qarn_core::Result<std::optional<HandoffJob>> on_meeting_ready(const qarn_core::Db& db,
                                                              const qarn_core::settings::Settings& settings,
                                                              std::string_view meeting_id, std::int64_t now) {
  return make_handoff_for(db, settings, meeting_id, now);
}

qarn_core::Result<DueMade> make_due_handoffs_for(const qarn_core::Db& db,
                                                 const qarn_core::settings::Settings& settings) {
  auto due = HandoffRepo(db).due();
  if (!due) return std::unexpected(due.error());
  DueMade made;
  for (const auto& row : *due) {
    qarn_log::info(kTarget, "meeting {}: its hand-off is still due, making it now", row.meeting_id);
    auto job = make_handoff_for(db, settings, row.meeting_id, row.finished_at);
    if (!job) {
      qarn_log::warn(kTarget, "meeting {}: its due hand-off could not be made: {}", row.meeting_id,
                     job.error().message());
      continue;
    }
    if (*job) made.job_ids.push_back((*job)->id);
  }
  return made;
}

qarn_core::Result<std::vector<std::string>> promote_ready(const qarn_core::Db& db,
                                                          const qarn_core::settings::Settings& settings,
                                                          std::int64_t now) {
  const HandoffRepo jobs(db);
  auto waiting = jobs.list(HandoffState::waiting, std::nullopt);
  if (!waiting) return std::unexpected(waiting.error());
  std::vector<std::string> promoted;
  for (const auto& job : *waiting) {
    auto goes = follow_meeting(db, settings, job);
    if (!goes) return std::unexpected(goes.error());
    if (!*goes) continue;
    auto ready = is_ready(db, settings.device_name, job, now);
    if (!ready) return std::unexpected(ready.error());
    if (!*ready) continue;
    if (auto moved = jobs.mark_ready(job.id, now); !moved) {
      // The job moved on meanwhile (claimed, cancelled elsewhere).
      if (moved.error().is(qarn_core::Error::Kind::Invalid)) continue;
      return std::unexpected(moved.error());
    }
    promoted.push_back(job.id);
  }
  return promoted;
}

}  // namespace qarn_agent::handoff
