// add_follow_ups: files new follow-ups for a meeting and corrects ones filed
// for it before. Every item is checked before the first write, so a bad item
// anywhere leaves the library as it was.
#include <fmt/core.h>

#include "qarn_core/repo/followups.hpp"
#include "qarn_mcp/store/routines.hpp"
#include "qarn_mcp/store/store.hpp"
#include "qarn_support/text.hpp"

namespace qarn_mcp::store {
namespace {

using followups::Correction;
using followups::NewItem;

// The values a corrected follow-up will have; the repository writes all
// three, so unchanged ones carry the stored value.
struct PlannedUpdate {
  std::string id;
  std::string text;
  std::optional<std::string> owner_person_id;
  std::optional<std::int64_t> due_at;
  bool all_day = false;  // a new due that stands for its day
  bool owner_chosen = false;  // the correction names an owner, or clears it
};

struct PlannedCreate {
  qarn_core::repo::NewFollowUp input;
  bool all_day = false;
};

using Planned = std::variant<PlannedUpdate, PlannedCreate>;

}  // namespace

Result<std::vector<std::string>> CoreStore::add_follow_ups(std::string_view agent, std::string_view meeting_id,
                                                           const std::vector<followups::FollowUpItem>& items) const {
  const std::string meeting = normalize_id(meeting_id);
  QARN_CHECK(this->meeting(meeting));
  const qarn_core::repo::FollowUpRepo repo(*db_);

  std::vector<Planned> plan;
  for (const auto& item : items) {
    if (const auto* correction = std::get_if<Correction>(&item)) {
      auto stored = QARN_TRY(repo.get(normalize_id(correction->id)));
      if (!stored || stored->meeting_id != meeting)
        return std::unexpected(StoreError::not_found(
            fmt::format("This meeting has no follow-up with the id {}. get_meeting lists its follow-ups.",
                        qarn_support::trim(correction->id))));
      PlannedUpdate update{stored->id, correction->text.value_or(stored->text), stored->owner_person_id,
                           stored->due_at};
      if (correction->owner) {
        update.owner_chosen = true;
        if (qarn_support::trim(*correction->owner).empty())
          update.owner_person_id.reset();
        else
          update.owner_person_id = QARN_TRY(resolve_person(*correction->owner));
      }
      if (correction->due) {
        update.due_at = correction->due->transform([](const followups::Due& due) { return due.at; });
        update.all_day = correction->due->has_value() && (*correction->due)->all_day;
      }
      plan.emplace_back(std::move(update));
    } else {
      const auto& fresh = std::get<NewItem>(item);
      std::optional<std::string> owner;
      if (fresh.owner) owner = QARN_TRY(resolve_person(*fresh.owner));
      qarn_core::repo::NewFollowUp input{
          .meeting_id = meeting,
          .text = fresh.text,
          .owner_person_id = std::move(owner),
          .due_at = fresh.due.transform([](const followups::Due& due) { return due.at; }),
          .source_ms = fresh.source_ms,
          .external_ref = fresh.external_ref,
          .created_by = std::string(agent),
      };
      plan.emplace_back(PlannedCreate{std::move(input), fresh.due && fresh.due->all_day});
    }
  }

  // Each step on its own: a failing write keeps the ones before it.
  std::vector<std::string> ids;
  for (const auto& step : plan) {
    if (const auto* update = std::get_if<PlannedUpdate>(&step)) {
      QARN_CHECK(repo.update(update->id, update->text, update->owner_person_id, update->due_at, update->owner_chosen));
      if (update->all_day) QARN_CHECK(mark_all_day(update->id));
      ids.push_back(update->id);
    } else {
      const auto& create = std::get<PlannedCreate>(step);
      auto created = QARN_TRY(repo.create(create.input));
      if (create.all_day) QARN_CHECK(mark_all_day(created.id));
      ids.push_back(std::move(created.id));
    }
  }
  return ids;
}

}  // namespace qarn_mcp::store
