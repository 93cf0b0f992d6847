#include "qarn_agent/handoff/corrections.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <ranges>

#include <nlohmann/json.hpp>

#include "qarn_agent/handoff/filing.hpp"
#include "qarn_agent/handoff/route.hpp"
#include "qarn_core/repo/people.hpp"
#include "qarn_log/log.hpp"

namespace qarn_agent::handoff {
namespace {

using qarn_core::repo::HandoffJob;
using qarn_core::repo::HandoffKind;
using qarn_core::repo::HandoffRepo;
using qarn_core::repo::HandoffState;
using qarn_core::repo::IdentityChange;

nlohmann::json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

// An import brought the agent's work along; there is nothing to correct.
bool completed_by_import(const HandoffJob& job) {
  return job.kind == HandoffKind::handoff && job.state == HandoffState::done &&
         job.completed_by == qarn_core::repo::kImportCompleter;
}

bool corrects(const HandoffJob& job, const std::string& change_id) {
  if (job.kind != HandoffKind::correction || !job.payload) return false;
  const auto payload = nlohmann::json::parse(*job.payload, nullptr, /*allow_exceptions=*/false);
  if (!payload.is_object()) return false;
  const auto found = payload.find("identity_change_id");
  return found != payload.end() && found->is_string() && found->get_ref<const std::string&>() == change_id;
}

// The name the change points to; none when it names nobody or the person
// is gone.
qarn_core::Result<std::optional<std::string>> to_name_of(const qarn_core::Db& db, const IdentityChange& change) {
  if (!change.to_person_id) return std::optional<std::string>();
  auto person = qarn_core::repo::PeopleRepo(db).get(*change.to_person_id);
  if (!person) return std::unexpected(person.error());
  if (!*person) return std::optional<std::string>();
  return std::optional<std::string>((*person)->name);
}

}  // namespace

std::string correction_dedup_key(std::string_view meeting_id, std::string_view change_id) {
  return fmt::format("correction:{}:{}", meeting_id, change_id);
}

qarn_core::Result<std::vector<HandoffJob>> on_identity_changed(const qarn_core::Db& db, const IdentityChange& change,
                                                               std::int64_t now) {
  auto to_name = to_name_of(db, change);
  if (!to_name) return std::unexpected(to_name.error());
  // Keys in ascending byte order, as every payload is written.
  const std::string payload = nlohmann::json{{"from_label", text_or_null(change.from_label)},
                                             {"identity_change_id", change.id},
                                             {"to_name", text_or_null(*to_name)}}
                                  .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const HandoffRepo repo(db);
  std::vector<HandoffJob> made;
  for (const auto& meeting_id : change.meeting_ids) {
    auto jobs = repo.for_meeting(meeting_id);
    if (!jobs) return std::unexpected(jobs.error());
    if (std::ranges::any_of(*jobs, completed_by_import)) continue;
    // The agent and executor of the latest job that ran; without one the
    // first pass is still to come and sees the new name anyway.
    const auto reversed = *jobs | std::views::reverse;
    const auto done = std::ranges::find_if(reversed, [](const HandoffJob& j) { return j.state == HandoffState::done; });
    if (done == reversed.end()) continue;
    // Also covers a cancelled correction, which gave its key up.
    if (std::ranges::any_of(*jobs, [&](const HandoffJob& j) { return corrects(j, change.id); })) continue;

    const qarn_core::repo::NewHandoffJob wanted{
        .meeting_id = meeting_id,
        .kind = HandoffKind::correction,
        .agent_name = done->agent_name,
        .executor = done->executor,
        .payload = payload,
    };
    auto created = repo.create_once(wanted, correction_dedup_key(meeting_id, change.id));
    if (!created) return std::unexpected(created.error());
    if (!created->created) continue;
    // Corrections do not wait for naming: the naming is what made them.
    if (auto ready = repo.mark_ready(created->job.id, now); !ready) return std::unexpected(ready.error());
    qarn_log::info(kTarget, "meeting {}: correction job {} made", meeting_id, created->job.id);
    auto stored = reload(db, created->job.id);
    if (!stored) return std::unexpected(stored.error());
    made.push_back(std::move(*stored));
  }
  return made;
}

qarn_core::Result<std::vector<HandoffJob>> on_new_identity_changes(const qarn_core::Db& db, std::int64_t now) {
  const qarn_core::repo::IdentityChangeRepo changes(db);
  auto pending = changes.unnotified();
  if (!pending) return std::unexpected(pending.error());
  std::vector<HandoffJob> made;
  for (const auto& change : *pending) {
    auto jobs = on_identity_changed(db, change, now);
    if (!jobs) return std::unexpected(jobs.error());
    std::ranges::move(*jobs, std::back_inserter(made));
    if (auto marked = changes.mark_notified(change.id, now); !marked) return std::unexpected(marked.error());
  }
  return made;
}

}  // namespace qarn_agent::handoff
