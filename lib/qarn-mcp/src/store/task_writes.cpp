// create_task and update_task: an agent adds a task to the user's list or
// changes one, with people, meeting and collection resolved here.
#include <fmt/core.h>

#include "qarn_core/repo/people.hpp"
#include "qarn_core/repo/tasks.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_mcp/store/routines.hpp"
#include "qarn_mcp/store/store.hpp"
#include "qarn_mcp/store/task_changes.hpp"
#include "qarn_support/text.hpp"

namespace qarn_mcp::store {
namespace {

using qarn_core::repo::Task;
using tasks::Due;
using tasks::Patch;

// Clearing a due the task does not have, or setting the one it has, is no
// change; only making a timed due stand for its whole day is.
Patch<Due> due_against(const Patch<Due>& wanted, const std::optional<Due>& stored) {
  if (!wanted) return std::nullopt;
  if (!*wanted) return stored ? wanted : std::nullopt;
  if (stored && stored->at == (*wanted)->at && !((*wanted)->all_day && !stored->all_day)) return std::nullopt;
  return wanted;
}

}  // namespace

Result<std::string> CoreStore::task_person(std::string_view argument, std::string_view reference) const {
  return resolve_person(qarn_support::trim(reference), argument);
}

Result<tasks::TaskItem> CoreStore::task_item(const Task& task) const {
  auto items = QARN_TRY(task_items({task}, clock_->now_ms()));
  return std::move(items.front());
}

Result<tasks::TaskItem> CoreStore::create_task(std::string_view agent, const tasks::TaskInput& input) const {
  std::optional<std::string> meeting_id;
  if (input.meeting_id) {
    meeting_id = normalize_id(*input.meeting_id);
    QARN_CHECK(meeting(*meeting_id));
  }
  std::optional<std::string> owner;
  if (input.owner) {
    owner = QARN_TRY(task_person("owner", *input.owner));
  } else {
    auto user = QARN_TRY(qarn_core::repo::PeopleRepo(*db_).owner());
    if (user) owner = std::move(user->id);
  }
  std::optional<std::string> for_person;
  if (input.for_person) for_person = QARN_TRY(task_person("for", *input.for_person));
  std::optional<std::string> collection;
  if (input.collection) collection = QARN_TRY(collection_id(*input.collection));

  auto created = qarn_core::repo::TaskRepo(*db_).create({.text = input.text,
                                                          .notes = input.notes,
                                                          .meeting_id = std::move(meeting_id),
                                                          .owner_person_id = std::move(owner),
                                                          .for_person_id = std::move(for_person),
                                                          .due = input.due,
                                                          .source_ms = input.source_ms,
                                                          .priority = input.priority,
                                                          .collection_id = std::move(collection),
                                                          .labels = input.labels,
                                                          .recurrence = input.repeats,
                                                          .created_by = std::string(agent)});
  if (!created) return std::unexpected(tasks::task_error(created.error(), ""));
  return task_item(*created);
}

Result<tasks::TaskItem> CoreStore::update_task(std::string_view agent, const tasks::TaskChange& change) const {
  const std::string id = normalize_id(change.id);
  const qarn_core::repo::TaskRepo repo(*db_);
  auto before = QARN_TRY(repo.get(id));
  if (!before) return std::unexpected(tasks::no_task(id));

  Patch<std::string> collection;
  if (change.collection) {
    collection.emplace();
    if (*change.collection) *collection = QARN_TRY(collection_id(**change.collection));
  }
  qarn_core::repo::TaskPatch patch{.text = change.text,
                                   .notes = change.notes,
                                   .due = due_against(change.due, before->due),
                                   .priority = change.priority,
                                   .collection_id = std::move(collection),
                                   .labels = change.labels,
                                   .recurrence = change.repeats};
  if (change.owner) {
    patch.owner_person_id.emplace();
    if (*change.owner) *patch.owner_person_id = QARN_TRY(task_person("owner", **change.owner));
  }
  if (change.for_person) {
    patch.for_person_id.emplace();
    if (*change.for_person) *patch.for_person_id = QARN_TRY(task_person("for", **change.for_person));
  }

  auto after = repo.update(id, patch);
  if (!after) return std::unexpected(tasks::task_error(after.error(), id));
  const std::vector<std::string> fields = tasks::changed(*before, *after);
  if (!fields.empty())
    QARN_CHECK(task_receipt(agent, *after, fmt::format("Changed a task's {}", and_list(fields))));
  return task_item(*after);
}

}  // namespace qarn_mcp::store
