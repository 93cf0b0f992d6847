// A hand-off job as agents see it: the list item, and the full view with its
// payload and, for a correction, the identity changes it is about.
#include <algorithm>

#include "qarn_core/repo/identity_changes.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_mcp/store/handoffs.hpp"
#include "qarn_mcp/store/store.hpp"
#include "qarn_mcp/time.hpp"
#include "store/json_members.hpp"

namespace qarn_mcp::store {
namespace {

using nlohmann::json;
using qarn_core::repo::HandoffJob;
using qarn_core::repo::IdentityChange;
using qarn_core::repo::IdentityChangeRepo;

json payload_of(const std::optional<std::string>& payload) {
  if (!payload) return nullptr;
  json parsed = json::parse(*payload, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return *payload;
  return parsed;
}

// The change ids a correction's payload names, in the order they count.
std::vector<std::string> change_ids_in(const json& payload) {
  std::vector<std::string> ids;
  if (!payload.is_object()) return ids;
  for (const char* key : {"identity_change_id", "id"}) {
    auto found = payload.find(key);
    if (found != payload.end() && found->is_string()) ids.push_back(found->get<std::string>());
  }
  auto listed = payload.find("identity_change_ids");
  if (listed != payload.end() && listed->is_array())
    for (const json& id : *listed)
      if (id.is_string()) ids.push_back(id.get<std::string>());
  return ids;
}

Result<std::vector<IdentityChange>> changes_of(const qarn_core::Db& db, const HandoffJob& job, const json& payload) {
  const IdentityChangeRepo repo(db);
  std::vector<IdentityChange> changes;
  for (const std::string& id : change_ids_in(payload)) {
    auto change = QARN_TRY(repo.get(id));
    if (!change) continue;
    if (std::ranges::any_of(changes, [&](const IdentityChange& kept) { return kept.id == change->id; })) continue;
    changes.push_back(std::move(*change));
  }
  if (changes.empty() && job.meeting_id) changes = QARN_TRY(repo.for_meeting(*job.meeting_id));
  return changes;
}

IdentityChangeView change_view(const IdentityChange& change, const PeopleMap& people) {
  std::optional<std::string> name;
  if (change.to_person_id)
    if (auto person = people.find(*change.to_person_id); person != people.end()) name = person->second.name;
  return {.id = change.id,
          .from_label = change.from_label,
          .to_person_id = change.to_person_id,
          .to_person_name = std::move(name),
          .meeting_ids = change.meeting_ids,
          .created_at = time::iso_or_none(change.created_at)};
}

}  // namespace

Result<HandoffItem> CoreStore::handoff_item(const HandoffJob& job) const {
  std::optional<std::string> title;
  if (job.meeting_id) {
    auto meeting = QARN_TRY(qarn_core::repo::MeetingRepo(*db_).get(*job.meeting_id));
    if (meeting) title = meeting->title;
  }
  HandoffItem item{.id = job.id,
                   .meeting_id = job.meeting_id,
                   .meeting_title = std::move(title),
                   .kind = std::string(job.kind.text()),
                   .agent_name = job.agent_name,
                   .executor = std::string(job.executor.text()),
                   .state = std::string(job.state.text()),
                   .ready_at = time::iso_or_none(job.ready_at),
                   .created_at = time::iso_or_none(job.created_at),
                   .completed_by = job.completed_by};
  // A finished job keeps its finisher as holder; only a live claim is shown.
  if (job.state == qarn_core::repo::HandoffState::claimed) {
    item.claimed_by = job.lease_holder;
    item.claimed_until = time::iso_or_none(job.lease_until);
  }
  return item;
}

Result<HandoffView> CoreStore::handoff_view(const HandoffJob& job) const {
  json payload = payload_of(job.payload);
  std::optional<std::vector<IdentityChangeView>> views;
  if (job.kind == qarn_core::repo::HandoffKind::correction) {
    auto changes = QARN_TRY(changes_of(*db_, job, payload));
    auto people_by_id = QARN_TRY(people());
    views.emplace();
    for (const IdentityChange& change : changes) views->push_back(change_view(change, people_by_id));
  }
  auto item = QARN_TRY(handoff_item(job));
  return HandoffView{.item = std::move(item), .payload = std::move(payload), .identity_changes = std::move(views)};
}

json serialize(const HandoffItem& r) {
  return {{"id", r.id},
          {"meeting_id", or_null(r.meeting_id)},
          {"meeting_title", or_null(r.meeting_title)},
          {"kind", r.kind},
          {"agent_name", or_null(r.agent_name)},
          {"executor", r.executor},
          {"state", r.state},
          {"ready_at", or_null(r.ready_at)},
          {"created_at", or_null(r.created_at)},
          {"completed_by", or_null(r.completed_by)},
          {"claimed_by", or_null(r.claimed_by)},
          {"claimed_until", or_null(r.claimed_until)}};
}

json serialize(const HandoffView& r) {
  json out = serialize(r.item);
  out["payload"] = r.payload;
  if (r.identity_changes) out["identity_changes"] = array_of(*r.identity_changes);
  put_if_present(out, "claim", r.claim);
  return out;
}

}  // namespace qarn_mcp::store
