// Reading the task list as agents ask for it: the Tasks page's views, the
// filters of list_tasks, and what is open between the user and one person.
#include <algorithm>

#include "qarn_core/repo/people.hpp"
#include "qarn_core/repo/tasks.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_mcp/store/local_due.hpp"
#include "qarn_mcp/store/routines.hpp"
#include "qarn_mcp/store/store.hpp"

namespace qarn_mcp::store {
namespace {

using qarn_core::repo::FollowUpState;
using qarn_core::repo::TaskKind;
using qarn_core::repo::TaskQuery;
using tasks::TaskView;

// The states, due window and kind a view picks; `tomorrow` is the instant
// the next local day starts.
void narrow_to(TaskView view, std::int64_t tomorrow, TaskQuery& query) {
  query.states = {FollowUpState::Open};
  switch (view) {
    case TaskView::Today:
      query.due_before = tomorrow;
      query.kind = TaskKind::Mine;
      break;
    case TaskView::Upcoming:
      query.due_from = tomorrow;
      query.kind = TaskKind::Mine;
      break;
    case TaskView::Inbox:
      query.undated = true;
      query.kind = TaskKind::Mine;
      break;
    case TaskView::Waiting:
      query.kind = TaskKind::Waiting;
      break;
    case TaskView::Done:
      query.states = {FollowUpState::Done, FollowUpState::Dropped};
      break;
  }
}

}  // namespace

Result<tasks::TaskList> CoreStore::list_tasks(const tasks::TaskFilter& filter) const {
  const std::int64_t now = clock_->now_ms();
  const date::year_month_day today = qarn_core::repo::tasks::local_date(now);
  const std::int64_t tomorrow =
      qarn_core::repo::tasks::local_at(date::year_month_day{date::sys_days{today} + date::days{1}}, 0);

  TaskQuery query;
  if (filter.view)
    narrow_to(*filter.view, tomorrow, query);
  else
    query.states = filter.states;
  if (filter.person) query.person_id = QARN_TRY(filter_person(*filter.person));
  if (filter.meeting_id) {
    const std::string meeting_id = normalize_id(*filter.meeting_id);
    QARN_CHECK(meeting(meeting_id));
    query.meeting_id = meeting_id;
  }
  query.label = filter.label;
  query.text = filter.text;

  // A collection takes in the collections below it, which the repository
  // cannot match, so the limit waits until they are sorted out here.
  std::optional<std::set<std::string>> collections;
  if (filter.collection)
    collections = QARN_TRY(collection_and_below(*filter.collection));
  else
    query.limit = filter.limit;

  auto found = QARN_TRY(qarn_core::repo::TaskRepo(*db_).list(query));
  if (collections) {
    std::erase_if(found, [&](const qarn_core::repo::Task& task) {
      const auto& shown_under = task.effective_collection();
      return !shown_under || !collections->contains(*shown_under);
    });
    if (found.size() > filter.limit) found.resize(filter.limit);
  }
  auto items = QARN_TRY(task_items(found, now));
  return tasks::TaskList{.today = tasks::day_text(today), .tasks = std::move(items)};
}

Result<tasks::PersonCommitments> CoreStore::person_commitments(std::string_view person) const {
  const std::string person_id = QARN_TRY(filter_person(person));
  auto found = QARN_TRY(qarn_core::repo::PeopleRepo(*db_).get(person_id));
  if (!found) return std::unexpected(person_not_found(person_id));
  if (found->is_owner)
    return std::unexpected(
        StoreError::invalid("That is the user. person_commitments shows what the user and someone else owe each "
                            "other; use list_tasks for the user's own tasks."));
  auto [owed_to_me, mine_to_them] = QARN_TRY(qarn_core::repo::TaskRepo(*db_).for_person(person_id));
  const std::int64_t now = clock_->now_ms();
  auto owed = QARN_TRY(task_items(owed_to_me, now));
  auto mine = QARN_TRY(task_items(mine_to_them, now));
  return tasks::PersonCommitments{
      .person_id = person_id, .person = found->name, .owed_to_me = std::move(owed), .mine_to_them = std::move(mine)};
}

}  // namespace qarn_mcp::store
