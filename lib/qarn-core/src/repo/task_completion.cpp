// Completing tasks and changing their state. A repeating open task does not
// close: the same row moves on to the next occurrence of its rule and stays
// open, so one row serves every occurrence.
#include <fmt/format.h>

#include "qarn_core/repo/tasks.hpp"
#include "repo/task_not_found.hpp"

namespace qarn_core::repo {
namespace {

using namespace std::chrono;

// Beyond this an overdue task takes the date reached, even if still past.
constexpr int kMaxCatchUpSteps = 10'000;

constexpr date::sys_days kLastDay = date::year::max() / date::December / 31;

// A stored repeat day counts only as an unsigned 32-bit value; anything
// else (a hand edit, another device) is ignored.
std::optional<std::uint32_t> stored_repeat_day(std::optional<std::int64_t> v) {
  if (!v || *v < 0 || *v > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

std::optional<date::year_month_day> days_later(date::year_month_day from, int n) {
  auto to = date::sys_days{from} + days{n};
  if (to > kLastDay) return std::nullopt;
  return date::year_month_day{to};
}

}  // namespace

namespace tasks {

std::optional<date::year_month_day> step_on(date::year_month_day from, const Recurrence& rule,
                                            std::optional<std::uint32_t> repeat_day) {
  // A rule of a newer build cannot be stepped here.
  if (!rule.is_known()) return std::nullopt;
  switch (*rule.known()) {
    case Recurrence::Daily:
      return days_later(from, 1);
    case Recurrence::Weekdays: {
      auto next = days_later(from, 1);
      while (next && date::weekday{date::sys_days{*next}}.iso_encoding() > 5) next = days_later(*next, 1);
      return next;
    }
    case Recurrence::Weekly:
      return days_later(from, 7);
    case Recurrence::Monthly: {
      // The year type wraps past its maximum, so the end is caught first.
      if (from.year() == date::year::max() && from.month() == date::December) return std::nullopt;
      date::year_month month = date::year_month{from.year(), from.month()} + months{1};
      unsigned wanted =
          repeat_day && *repeat_day >= 1 && *repeat_day <= 31 ? *repeat_day : static_cast<unsigned>(from.day());
      unsigned last = static_cast<unsigned>((month / date::last).day());
      return month / date::day{std::min(wanted, last)};
    }
  }
  return std::nullopt;
}

std::optional<Due> next_due_on(const std::optional<Due>& due, const Recurrence& rule, std::int64_t now_ms,
                               std::optional<std::uint32_t> repeat_day) {
  date::year_month_day today = local_date(now_ms);
  LocalDateTime start{today, kNoonSeconds, 0};
  bool all_day = true;
  if (due) {
    start = local_date_time(due->at).value_or(LocalDateTime{local_date(due->at), 0, 0});
    all_day = due->all_day;
  }
  auto reached = step_on(start.date, rule, repeat_day);
  // An overdue task skips the occurrences it missed.
  for (int steps = 0; reached && date::sys_days{*reached} <= date::sys_days{today} && steps < kMaxCatchUpSteps; ++steps)
    reached = step_on(*reached, rule, repeat_day);
  if (!reached) return std::nullopt;
  // A timed task keeps its local clock time across daylight-saving changes.
  if (all_day) return Due{local_at(*reached, kNoonSeconds), true};
  return Due{local_at(*reached, start.seconds, start.nanos), false};
}

}  // namespace tasks

Result<Completed> TaskRepo::complete_in(Conn& conn, const std::string& id, std::int64_t now_ms) {
  auto task = QARN_TRY(get_in(conn, id));
  if (!task) return fail(task_not_found(id));
  if (task->state == FollowUpState::Open) {
    auto day = QARN_TRY(conn.query_one("SELECT repeat_day FROM follow_ups WHERE id = ?1", {id},
                                       [](const Row& r) { return r.opt_int64(0); }));
    std::optional<Due> next;
    if (task->recurrence) next = tasks::next_due_on(task->due, *task->recurrence, now_ms, stored_repeat_day(day));
    if (next) {
      QARN_CHECK(
          conn.execute("UPDATE follow_ups SET due_at = ?2, due_all_day = ?3, completed_at = ?4, sort_order = NULL, "
                       "updated_at = ?4 WHERE id = ?1",
                       {id, next->at, next->all_day, now_ms}));
      return Completed::repeated(*next);
    }
  }
  QARN_CHECK(conn.execute("UPDATE follow_ups SET state = 'done', completed_at = ?2, updated_at = ?2 WHERE id = ?1",
                          {id, now_ms}));
  return Completed::closed();
}

Result<Completed> TaskRepo::complete_with(const std::string& id, std::int64_t now_ms,
                                          const CompletionStep& step) const {
  // One BEGIN IMMEDIATE transaction for read, decision and write: two
  // completions of one repeating task (the app and the MCP process, say)
  // advance it twice in turn, never both from the same stale read.
  return db_.with_tx([&](Conn& conn) -> Result<Completed> {
    auto outcome = QARN_TRY(complete_in(conn, id, now_ms));
    auto task = QARN_TRY(get_in(conn, id));
    if (!task) return fail(task_not_found(id));
    if (step) QARN_CHECK(step(conn, *task, outcome));
    return outcome;
  });
}

Result<Completed> TaskRepo::complete(const std::string& id, std::int64_t now_ms) const {
  return complete_with(id, now_ms, {});
}

Result<Completed> TaskRepo::set_state(const std::string& id, const FollowUpState& state, std::int64_t now_ms) const {
  std::optional<std::int64_t> completed_at;
  if (!state.is_known()) return fail(Error::invalid("unknown task state"));
  switch (*state.known()) {
    case FollowUpState::Done:
      return complete(id, now_ms);
    case FollowUpState::Dropped:
      completed_at = now_ms;
      break;
    case FollowUpState::Open:
      break;
  }
  auto changed = QARN_TRY(db_.with_conn([&](Conn& conn) {
    return conn.execute("UPDATE follow_ups SET state = ?2, completed_at = ?3, updated_at = ?4 WHERE id = ?1",
                        {id, state.text(), completed_at, now_ms});
  }));
  if (changed == 0) return fail(task_not_found(id));
  return Completed::closed();
}

}  // namespace qarn_core::repo
