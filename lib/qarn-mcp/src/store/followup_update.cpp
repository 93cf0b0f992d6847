// update_follow_up: an agent changes one follow-up of any meeting, and a
// receipt says what it changed.
#include <fmt/core.h>

#include "qarn_core/repo/follow_up_owner.hpp"
#include "qarn_core/repo/followups.hpp"
#include "qarn_core/repo/tasks.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_mcp/store/routines.hpp"
#include "qarn_mcp/store/store.hpp"
#include "qarn_support/text.hpp"

namespace qarn_mcp::store {
namespace {

using followups::FollowUpState;

StoreError no_follow_up(std::string_view id) {
  return StoreError::not_found(fmt::format("No follow-up has the id {}. Use list_follow_ups to find it.", id));
}

// The follow-up as it stood when the change began.
struct Before {
  std::string text;
  std::optional<std::string> owner_person_id;
  std::optional<std::int64_t> due_at;
  std::string state;
  std::optional<std::string> external_ref;
  std::optional<std::string> meeting_id;
  bool due_all_day = false;
};

qarn_core::Result<std::optional<Before>> read_before(qarn_core::Conn& conn, const std::string& id) {
  return conn.query_opt(
      "SELECT text, owner_person_id, due_at, state, external_ref, meeting_id, due_all_day FROM follow_ups "
      "WHERE id = ?1",
      {id}, [](const qarn_core::Row& r) {
        return Before{r.text(0), r.opt_text(1), r.opt_int64(2), r.text(3), r.opt_text(4), r.opt_text(5),
                      r.boolean(6)};
      });
}

// Setting the same time without all-day to an all-day follow-up is no
// change: it stays all-day.
bool due_changes(const followups::Patch<followups::Due>& due, const Before& before) {
  if (!due) return false;
  if (!*due) return before.due_at.has_value();
  const followups::Due& wanted = **due;
  return before.due_at != wanted.at || (wanted.all_day && !before.due_all_day);
}

template <class T>
bool patch_changes(const followups::Patch<T>& patch, const std::optional<T>& before) {
  return patch && *patch != before;
}

std::string_view state_sentence(const FollowUpState& state) {
  if (state == FollowUpState(FollowUpState::Done)) return "Marked a follow-up done";
  if (state == FollowUpState(FollowUpState::Open)) return "Reopened a follow-up";
  return "Dropped a follow-up";
}

// What the receipt says; none when nothing changed.
std::optional<std::string> receipt_sentence(const std::optional<FollowUpState>& new_state,
                                            const std::vector<std::string>& fields) {
  if (!new_state && fields.empty()) return std::nullopt;
  if (fields.empty()) return std::string(state_sentence(*new_state));
  if (!new_state) return fmt::format("Changed a follow-up's {}", and_list(fields));
  return fmt::format("{} and changed its {}", state_sentence(*new_state), and_list(fields));
}

}  // namespace

Result<followups::FollowUpListItem> CoreStore::update_follow_up(std::string_view agent,
                                                                const followups::FollowUpChange& change) const {
  const std::string id = normalize_id(change.id);
  auto stored = QARN_TRY(qarn_core::repo::FollowUpRepo(*db_).get(id));
  if (!stored) return std::unexpected(no_follow_up(id));

  if (change.state && *change.state == FollowUpState(FollowUpState::Done)) {
    auto task = QARN_TRY(qarn_core::repo::TaskRepo(*db_).get(id));
    if (task && task->state == FollowUpState(FollowUpState::Open) && task->recurrence)
      return std::unexpected(StoreError::invalid(
          "This follow-up is a task that repeats. Use complete_task to tick it off (it moves to its next date), or "
          "set_task_state with dropped to stop it."));
  }

  followups::Patch<std::string> owner;
  if (change.owner) {
    if (qarn_support::trim(*change.owner).empty())
      owner.emplace();
    else
      owner.emplace(QARN_TRY(resolve_person(*change.owner)));
  }

  const bool found = QARN_TRY(change_follow_up(id, change, owner, agent));
  if (!found) return std::unexpected(no_follow_up(id));
  auto items = QARN_TRY(follow_ups_where(" AND f.id = ?", {id}));
  if (items.empty()) return std::unexpected(no_follow_up(id));
  return std::move(items.back());
}

qarn_core::Result<bool> CoreStore::change_follow_up(const std::string& id, const followups::FollowUpChange& change,
                                                    const followups::Patch<std::string>& owner,
                                                    std::string_view agent) const {
  return db_->with_tx([&](qarn_core::Conn& conn) -> qarn_core::Result<bool> {
    auto before = QARN_TRY(read_before(conn, id));
    if (!before) return false;
    const std::int64_t now = clock_->now_ms();
    const bool due_changed = due_changes(change.due, *before);
    const followups::Due* new_due = change.due && *change.due ? &**change.due : nullptr;
    std::optional<std::string> new_state;
    if (change.state) new_state = std::string(change.state->text());

    QARN_CHECK(conn.execute(
        "UPDATE follow_ups SET text = COALESCE(?2, text), "
        "owner_person_id = CASE WHEN ?3 THEN ?4 ELSE owner_person_id END, "
        "due_at = CASE WHEN ?5 THEN ?6 ELSE due_at END, "
        "due_all_day = CASE WHEN ?5 THEN ?11 ELSE due_all_day END, "
        "repeat_day = CASE WHEN ?5 THEN ?12 ELSE repeat_day END, "
        "completed_at = CASE WHEN ?7 IS NULL OR ?7 = state THEN completed_at WHEN ?7 = 'open' THEN NULL ELSE ?10 END, "
        "state = COALESCE(?7, state), "
        "external_ref = CASE WHEN ?8 THEN ?9 ELSE external_ref END, "
        "updated_at = ?10 WHERE id = ?1",
        {id, change.text, owner.has_value(), owner.value_or(std::nullopt), due_changed,
         new_due ? std::optional(new_due->at) : std::nullopt, new_state, change.external_ref.has_value(),
         change.external_ref.value_or(std::nullopt), now, new_due && new_due->all_day,
         new_due ? qarn_core::repo::tasks::due_day(new_due->at) : std::nullopt}));

    // An owner set or cleared here takes the place of a name an imported
    // note gave, as the window's task editor does.
    bool name_dropped = false;
    if (owner) {
      name_dropped =
          QARN_TRY(qarn_core::repo::follow_up_owner::chosen_by_hand(conn, id)) && !before->owner_person_id;
    }

    std::vector<std::string> fields;
    if (change.text && *change.text != before->text) fields.emplace_back("text");
    if (patch_changes(owner, before->owner_person_id) || name_dropped) fields.emplace_back("owner");
    if (due_changed) fields.emplace_back("due time");
    if (patch_changes(change.external_ref, before->external_ref)) fields.emplace_back("outside reference");
    std::optional<FollowUpState> state_changed;
    if (change.state && change.state->text() != before->state) state_changed = change.state;

    if (auto sentence = receipt_sentence(state_changed, fields))
      QARN_CHECK(record_receipt(conn, {.description = std::move(*sentence),
                                       .reference = fmt::format("follow_up:{}", id),
                                       .author = std::string(agent),
                                       .meeting_id = before->meeting_id,
                                       .time_ms = now}));
    return true;
  });
}

}  // namespace qarn_mcp::store
