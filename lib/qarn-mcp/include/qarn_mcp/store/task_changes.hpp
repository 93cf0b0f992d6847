// What the task operations say about a change: the repository's refusals
// turned into sentences for the agent, the names of the fields an edit
// changed, and the receipt that records it among the agent actions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_core/repo/tasks.hpp"
#include "qarn_mcp/store/error.hpp"

namespace qarn_mcp::store::tasks {

// A library phrase as a sentence: trimmed, full stops at its end dropped,
// the first letter upper-cased and one full stop added; none when nothing is
// left ("priority is 1 to 4" becomes "Priority is 1 to 4.").
std::optional<std::string> as_sentence(std::string_view phrase);

// "No task has the id {}. Use list_tasks to find it."
StoreError no_task(std::string_view id);

// A refusal of the task repository: not found as `no_task`, an invalid value
// as its sentence ("The task could not be saved." when it has no words), any
// other failure as the store failure.
StoreError task_error(const qarn_core::Error& error, std::string_view id);

// The fields that differ between a task before and after an edit, named as
// the receipt names them, in a fixed order: text, notes, due date, priority,
// owner, person it is for, collection, labels, repeat.
std::vector<std::string> changed(const qarn_core::repo::Task& before, const qarn_core::repo::Task& after);

// One receipt for `task` inside the caller's transaction: dated the task's
// last change, else `now_ms`, and naming the task as "follow_up:{id}".
qarn_core::Result<void> write_task_receipt(qarn_core::Conn& conn, std::string_view agent,
                                           const qarn_core::repo::Task& task, std::string_view description,
                                           std::int64_t now_ms);

}  // namespace qarn_mcp::store::tasks
