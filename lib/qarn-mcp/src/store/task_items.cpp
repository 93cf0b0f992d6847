// Tasks as the task tools show them: people, collection and meeting named,
// the due written in the user's local time.
#include <map>
#include <unordered_map>

#include "qarn_core/repo/collections.hpp"
#include "qarn_core/repo/follow_up_owner.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_mcp/store/local_due.hpp"
#include "qarn_mcp/store/store.hpp"
#include "qarn_mcp/time.hpp"

namespace qarn_mcp::store {
namespace {

using qarn_core::repo::Task;

// What a task shows of its meeting; none for a meeting that is gone.
struct MeetingHead {
  std::optional<std::string> title;
  std::int64_t started_at = 0;
};

std::optional<std::string> name_in(const std::optional<std::string>& id,
                                   const std::unordered_map<std::string, std::string>& names) {
  if (!id) return std::nullopt;
  auto found = names.find(*id);
  if (found == names.end()) return std::nullopt;
  return found->second;
}

tasks::TaskItem item_of(const Task& task, std::int64_t now, const std::unordered_map<std::string, std::string>& people,
                        const std::unordered_map<std::string, std::string>& collections,
                        const std::map<std::string, std::optional<MeetingHead>>& meetings) {
  tasks::TaskItem item{
      .id = task.id,
      .text = task.text,
      .notes = task.notes,
      .state = std::string(task.state.text()),
      .kind = std::string(qarn_core::repo::task_kind_text(task.kind)),
      .priority = task.priority,
      .owner = qarn_core::repo::follow_up_owner::shown(task.owner_person_id, task.owner_name,
                                                       [&](const std::string& id) { return name_in(id, people); }),
      .owner_person_id = task.owner_person_id,
      .for_person = name_in(task.for_person_id, people),
      .for_person_id = task.for_person_id,
      .collection = name_in(task.effective_collection(), collections),
      .collection_id = task.effective_collection(),
      .labels = task.labels,
      .meeting_id = task.meeting_id,
      .source_ms = task.source_ms,
      .external_ref = task.external_ref,
      .completed_at = time::iso_or_none(task.completed_at),
      .created_by = task.created_by,
      .created_at = time::iso_or_none(task.created_at),
      .updated_at = time::iso_or_none(task.updated_at),
  };
  if (task.due) {
    item.due = time::iso(task.due->at);
    item.due_all_day = tasks::date_only(task.due->at, task.due->all_day);
    item.due_local = tasks::due_local(task.due->at, task.due->all_day);
    item.overdue = tasks::overdue(task.state == qarn_core::repo::FollowUpState(qarn_core::repo::FollowUpState::Open),
                                  task.due->at, task.due->all_day, now);
  }
  if (task.recurrence) item.repeats = std::string(task.recurrence->text());
  if (task.meeting_id) {
    auto meeting = meetings.find(*task.meeting_id);
    if (meeting != meetings.end() && meeting->second) {
      item.meeting_title = meeting->second->title;
      item.meeting_started_at = time::iso(meeting->second->started_at);
    }
  }
  return item;
}

}  // namespace

Result<std::vector<tasks::TaskItem>> CoreStore::task_items(const std::vector<Task>& tasks, std::int64_t now) const {
  if (tasks.empty()) return std::vector<tasks::TaskItem>{};

  std::unordered_map<std::string, std::string> people;
  if (std::ranges::any_of(tasks, [](const Task& t) { return t.owner_person_id || t.for_person_id; })) {
    auto everybody = QARN_TRY(this->people());
    for (auto& [id, person] : everybody) people.emplace(id, std::move(person.name));
  }
  std::unordered_map<std::string, std::string> collections;
  if (std::ranges::any_of(tasks, [](const Task& t) { return t.effective_collection().has_value(); })) {
    auto listed = QARN_TRY(qarn_core::repo::CollectionRepo(*db_).list());
    for (auto& collection : listed) collections.emplace(std::move(collection.id), std::move(collection.name));
  }
  std::map<std::string, std::optional<MeetingHead>> meetings;
  for (const Task& task : tasks) {
    if (!task.meeting_id || meetings.contains(*task.meeting_id)) continue;
    auto meeting = QARN_TRY(qarn_core::repo::MeetingRepo(*db_).get(*task.meeting_id));
    std::optional<MeetingHead> head;
    if (meeting) head = MeetingHead{std::move(meeting->title), meeting->started_at};
    meetings.emplace(*task.meeting_id, std::move(head));
  }

  std::vector<tasks::TaskItem> items;
  items.reserve(tasks.size());
  for (const Task& task : tasks) items.push_back(item_of(task, now, people, collections, meetings));
  return items;
}

}  // namespace qarn_mcp::store
