#include "qarn_mcp/store/task_changes.hpp"

#include <fmt/core.h>

#include "qarn_core/text/unicode.hpp"
#include "qarn_mcp/store/routines.hpp"
#include "qarn_support/text.hpp"

namespace qarn_mcp::store::tasks {

using qarn_core::repo::Task;

std::optional<std::string> as_sentence(std::string_view phrase) {
  std::string_view words = qarn_support::trim(phrase);
  while (words.ends_with('.')) words.remove_suffix(1);
  if (words.empty()) return std::nullopt;
  return qarn_core::unicode_upper_first(words) + ".";
}

StoreError no_task(std::string_view id) {
  return StoreError::not_found(fmt::format("No task has the id {}. Use list_tasks to find it.", id));
}

StoreError task_error(const qarn_core::Error& error, std::string_view id) {
  if (error.is(qarn_core::Error::Kind::NotFound)) return no_task(qarn_support::trim(id));
  if (error.is(qarn_core::Error::Kind::Invalid))
    return StoreError::invalid(as_sentence(error.text()).value_or("The task could not be saved."));
  return StoreError(error);
}

std::vector<std::string> changed(const Task& before, const Task& after) {
  std::vector<std::string> names;
  auto note = [&](bool differs, const char* name) {
    if (differs) names.emplace_back(name);
  };
  note(before.text != after.text, "text");
  note(before.notes != after.notes, "notes");
  note(before.due != after.due, "due date");
  note(before.priority != after.priority, "priority");
  // Dropping the name an imported note gave is a change of owner too.
  note(before.owner_person_id != after.owner_person_id || before.owner_name != after.owner_name, "owner");
  note(before.for_person_id != after.for_person_id, "person it is for");
  note(before.collection_id != after.collection_id, "collection");
  note(before.labels != after.labels, "labels");
  note(before.recurrence != after.recurrence, "repeat");
  return names;
}

qarn_core::Result<void> write_task_receipt(qarn_core::Conn& conn, std::string_view agent, const Task& task,
                                           std::string_view description, std::int64_t now_ms) {
  return record_receipt(conn, {.description = std::string(description),
                               .reference = fmt::format("follow_up:{}", task.id),
                               .author = std::string(agent),
                               .meeting_id = task.meeting_id,
                               .time_ms = task.updated_at.value_or(now_ms)});
}

}  // namespace qarn_mcp::store::tasks
