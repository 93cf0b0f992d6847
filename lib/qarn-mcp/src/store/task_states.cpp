// Ticking tasks off, dropping and reopening them. A repeating task that is
// completed moves on to its next date and stays open; the completion and its
// receipt are one transaction.
#include <algorithm>

#include <fmt/core.h>

#include "qarn_core/repo/tasks.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_mcp/store/local_due.hpp"
#include "qarn_mcp/store/routines.hpp"
#include "qarn_mcp/store/store.hpp"
#include "qarn_mcp/store/task_changes.hpp"
#include "qarn_mcp/time.hpp"

namespace qarn_mcp::store {
namespace {

using qarn_core::repo::Completed;
using qarn_core::repo::Task;
using tasks::FollowUpState;

// "Completed a repeating task, next due 2026-11-19", or "... 2026-11-19
// 15:00" for a timed due.
std::string completion_sentence(const Completed& outcome) {
  if (!outcome.next_due) return "Marked a task done";
  std::string next = tasks::due_local(outcome.next_due->at, outcome.next_due->all_day);
  std::ranges::replace(next, 'T', ' ');
  return fmt::format("Completed a repeating task, next due {}", next);
}

}  // namespace

Result<tasks::TaskOutcome> CoreStore::task_outcome(const Task& task, const std::optional<tasks::Due>& next_due) const {
  auto item = QARN_TRY(task_item(task));
  tasks::TaskOutcome outcome{.task = std::move(item), .repeated = next_due.has_value()};
  if (next_due) {
    outcome.next_due = time::iso(next_due->at);
    outcome.next_due_local = tasks::due_local(next_due->at, next_due->all_day);
  }
  return outcome;
}

Result<void> CoreStore::task_receipt(std::string_view agent, const Task& task, std::string_view description) const {
  const std::int64_t now = clock_->now_ms();
  QARN_CHECK(db_->with_tx([&](qarn_core::Conn& conn) {
    return tasks::write_task_receipt(conn, agent, task, description, now);
  }));
  return {};
}

Result<tasks::TaskOutcome> CoreStore::task_complete(std::string_view agent, std::string_view task_id) const {
  const std::string id = normalize_id(task_id);
  const qarn_core::repo::TaskRepo repo(*db_);
  auto stored = QARN_TRY(repo.get(id));
  if (!stored) return std::unexpected(tasks::no_task(id));
  if (stored->state == FollowUpState(FollowUpState::Done)) return task_outcome(*stored, std::nullopt);

  const std::int64_t now = clock_->now_ms();
  auto completed = repo.complete_with(id, now, [&](qarn_core::Conn& conn, const Task& task, const Completed& outcome) {
    return tasks::write_task_receipt(conn, agent, task, completion_sentence(outcome), now);
  });
  if (!completed) return std::unexpected(tasks::task_error(completed.error(), id));
  auto task = QARN_TRY(repo.get(id));
  if (!task) return std::unexpected(tasks::no_task(id));
  return task_outcome(*task, completed->next_due);
}

Result<tasks::TaskOutcome> CoreStore::complete_task(std::string_view agent, std::string_view task_id) const {
  return task_complete(agent, task_id);
}

Result<tasks::TaskOutcome> CoreStore::set_task_state(std::string_view agent, std::string_view task_id,
                                                     const FollowUpState& state) const {
  std::string_view description;
  if (state == FollowUpState(FollowUpState::Done)) return task_complete(agent, task_id);
  if (state == FollowUpState(FollowUpState::Open))
    description = "Reopened a task";
  else if (state == FollowUpState(FollowUpState::Dropped))
    description = "Dropped a task";
  else
    return std::unexpected(StoreError::invalid("state must be open, done or dropped."));

  const std::string id = normalize_id(task_id);
  const qarn_core::repo::TaskRepo repo(*db_);
  auto stored = QARN_TRY(repo.get(id));
  if (!stored) return std::unexpected(tasks::no_task(id));
  if (stored->state == state) return task_outcome(*stored, std::nullopt);

  if (auto set = repo.set_state(id, state, clock_->now_ms()); !set)
    return std::unexpected(tasks::task_error(set.error(), id));
  auto task = QARN_TRY(repo.get(id));
  if (!task) return std::unexpected(tasks::no_task(id));
  QARN_CHECK(task_receipt(agent, *task, description));
  return task_outcome(*task, std::nullopt);
}

}  // namespace qarn_mcp::store
