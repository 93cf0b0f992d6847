// What the task tools hand the store: the filter of list_tasks, a new task
// for create_task and the change of update_task. The tools have checked every
// value; people, meetings and collections are still references for the store
// to resolve.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qarn_core/repo/tasks.hpp"

namespace qarn_mcp::store::tasks {

using qarn_core::repo::Due;
using qarn_core::repo::FollowUpState;
using qarn_core::repo::Patch;
using qarn_core::repo::Recurrence;

// The lists of the Tasks page. Each picks its own states and filters.
enum class TaskView {
  Today,     // the user's open tasks due before local midnight, overdue ones too
  Upcoming,  // the user's open tasks due from local midnight on
  Inbox,     // the user's open tasks without a due date
  Waiting,   // open tasks other people own
  Done,      // done and dropped tasks, most recently closed first
};

struct TaskFilter {
  std::optional<TaskView> view;
  // Without a view: the states to show; empty shows every state.
  std::vector<FollowUpState> states;
  std::optional<std::string> person;  // owns the task or it is for them
  std::optional<std::string> meeting_id;
  std::optional<std::string> collection;  // that collection and those below it
  std::optional<std::string> label;
  std::optional<std::string> text;  // in the text or the notes
  std::uint32_t limit = 50;
};

struct TaskInput {
  std::string text;
  std::optional<std::string> notes;
  std::optional<Due> due;
  std::uint8_t priority = 4;
  std::optional<std::string> owner;  // none: the user's own
  std::optional<std::string> for_person;
  std::optional<std::string> collection;
  std::vector<std::string> labels;  // already cleaned
  std::optional<Recurrence> repeats;
  std::optional<std::string> meeting_id;
  std::optional<std::int64_t> source_ms;
};

// Absent fields stay as they are; a held empty optional clears.
struct TaskChange {
  std::string id;
  std::optional<std::string> text;
  Patch<std::string> notes;
  Patch<Due> due;
  std::optional<std::uint8_t> priority;
  Patch<std::string> owner;  // a person reference; cleared: nobody's
  Patch<std::string> for_person;
  Patch<std::string> collection;  // cleared: its meeting's
  std::optional<std::vector<std::string>> labels;  // the whole new set
  Patch<Recurrence> repeats;
};

}  // namespace qarn_mcp::store::tasks
