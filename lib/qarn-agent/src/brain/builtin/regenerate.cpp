#include "qarn_agent/brain/builtin/regenerate.hpp"

#include <algorithm>
#include <ranges>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "qarn_agent/brain/source.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/library/ulid.hpp"
#include "qarn_core/repo/agents.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/settings/settings.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/text.hpp"

namespace qarn_agent::brain::builtin {
namespace {

using qarn_core::repo::HandoffJob;
using qarn_core::repo::HandoffRepo;
using qarn_core::repo::HandoffState;

constexpr std::string_view kRegenerateLog = "qarn_agent::builtin";
constexpr std::string_view kRegenerating = "Regenerating the summary.";
constexpr std::string_view kAlreadyRegenerating = "Already regenerating.";

bool same_name(const std::optional<std::string>& a, std::string_view b) {
  return a && qarn_support::iequals_ascii(qarn_support::trim(*a), qarn_support::trim(b));
}

}  // namespace

std::string RegenerateOutcome::body() const {
  nlohmann::ordered_json reply;
  reply["queued"] = queued;
  reply["message"] = message;
  return reply.dump();
}

qarn_core::Result<void> go_now(const qarn_core::Db& db, std::string_view job_id, std::int64_t now) {
  auto moved = HandoffRepo(db).mark_ready(job_id, now);
  if (!moved && !moved.error().is(qarn_core::Error::Kind::Invalid)) return std::unexpected(moved.error());
  return {};
}

qarn_core::Result<RegenerateOutcome> queue_regenerate(const qarn_core::Db& db,
                                                      const qarn_core::settings::Settings& settings,
                                                      std::string_view meeting_id) {
  const auto* profile = source::builtin_profile(settings);
  if (!profile) return RegenerateOutcome{"Set up AI in Settings to regenerate summaries.", false};
  auto meeting = qarn_core::repo::MeetingRepo(db).get(std::string(meeting_id));
  if (!meeting) return std::unexpected(meeting.error());
  if (!*meeting) return std::unexpected(qarn_core::Error::not_found(fmt::format("meeting {}", meeting_id)));
  if ((*meeting)->status != qarn_core::repo::Status::ready)
    return RegenerateOutcome{"This meeting is not transcribed yet, so it cannot be summarized.", false};

  const HandoffRepo jobs(db);
  auto listed = jobs.for_meeting(meeting_id);
  if (!listed) return std::unexpected(listed.error());
  const std::int64_t now = qarn_core::now_ms();

  // The built-in agent's latest live job decides.
  for (const HandoffJob& job : *listed | std::views::reverse) {
    if (!same_name(job.agent_name, profile->name)) continue;
    if (job.state == HandoffState::waiting) {
      if (auto woken = go_now(db, job.id, now); !woken) return std::unexpected(woken.error());
      return RegenerateOutcome::queued_with(std::string(kRegenerating));
    }
    if (job.state == HandoffState::ready) return RegenerateOutcome::queued_with(std::string(kRegenerating));
    if (job.state == HandoffState::claimed) return RegenerateOutcome::queued_with(std::string(kAlreadyRegenerating));
  }

  std::string greatest = "none";
  if (!listed->empty())
    greatest = std::ranges::max(*listed, {}, [](const HandoffJob& j) { return j.id; }).id;
  nlohmann::ordered_json payload;
  payload["regenerate"] = true;
  payload["requested_at"] = now;
  const qarn_core::repo::NewHandoffJob wanted{
      .meeting_id = std::string(meeting_id),
      .kind = qarn_core::repo::HandoffKind::correction,
      .agent_name = profile->name,
      .executor = settings.device_class == qarn_core::settings::DeviceClass::Brumvel
                      ? qarn_core::repo::Executor(qarn_core::repo::Executor::brumvel)
                      : qarn_core::repo::Executor(qarn_core::repo::Executor::laptop),
      .payload = payload.dump(),
  };
  auto made = jobs.create_once(wanted, fmt::format("regenerate:{}:{}", meeting_id, greatest));
  if (!made) return std::unexpected(made.error());
  // The key names a job that is over: this request needs a key of its own.
  if (!made->created && (made->job.state == HandoffState::done || made->job.state == HandoffState::failed)) {
    made = jobs.create_once(wanted, fmt::format("regenerate:{}:{}", meeting_id, qarn_core::new_id()));
    if (!made) return std::unexpected(made.error());
  }
  const HandoffJob& job = made->job;
  if (job.state == HandoffState::waiting) {
    if (auto woken = go_now(db, job.id, now); !woken) return std::unexpected(woken.error());
    qarn_log::info(kRegenerateLog, "meeting {}: regenerate job {} queued", meeting_id, job.id);
    return RegenerateOutcome::queued_with(std::string(kRegenerating));
  }
  if (job.state == HandoffState::claimed) return RegenerateOutcome::queued_with(std::string(kAlreadyRegenerating));
  return RegenerateOutcome::queued_with(std::string(kRegenerating));
}

}  // namespace qarn_agent::brain::builtin
