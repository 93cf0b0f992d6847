#include <gtest/gtest.h>

#include "local_time_support.hpp"
#include "task_support.hpp"

namespace qarn_core::repo {
namespace {

using testing::kDayMs;
using testing::Library;
using testing::ScopedTz;
using testing::utc_ms;
using testing::ymd;

// Berlin local clock readings, as instants (CET is UTC+1, CEST UTC+2).
std::int64_t berlin(int y, unsigned m, unsigned d, std::uint32_t h, std::uint32_t min = 0) {
  return tasks::local_at(ymd(y, m, d), h * 3600 + min * 60);
}

Due all_day(int y, unsigned m, unsigned d) { return Due{berlin(y, m, d, 12), true}; }

TEST(RepeatRules, StepOnTable) {
  struct Case {
    date::year_month_day from;
    Recurrence rule;
    std::optional<std::uint32_t> repeat_day;
    std::optional<date::year_month_day> want;
  };
  for (const auto& c : {
           Case{ymd(2026, 12, 31), Recurrence::Daily, {}, ymd(2027, 1, 1)},
           Case{ymd(2026, 10, 29), Recurrence::Weekdays, {}, ymd(2026, 10, 30)},  // Thursday -> Friday
           Case{ymd(2026, 10, 30), Recurrence::Weekdays, {}, ymd(2026, 11, 2)},   // Friday -> Monday
           Case{ymd(2026, 10, 31), Recurrence::Weekdays, {}, ymd(2026, 11, 2)},   // Saturday -> Monday
           Case{ymd(2026, 11, 1), Recurrence::Weekdays, {}, ymd(2026, 11, 2)},    // Sunday -> Monday
           Case{ymd(2026, 2, 26), Recurrence::Weekly, {}, ymd(2026, 3, 5)},
           Case{ymd(2026, 1, 31), Recurrence::Monthly, 31, ymd(2026, 2, 28)},
           Case{ymd(2028, 1, 31), Recurrence::Monthly, 31, ymd(2028, 2, 29)},
           Case{ymd(2026, 2, 28), Recurrence::Monthly, 31, ymd(2026, 3, 31)},
           Case{ymd(2026, 3, 31), Recurrence::Monthly, 31, ymd(2026, 4, 30)},
           Case{ymd(2026, 2, 28), Recurrence::Monthly, {}, ymd(2026, 3, 28)},
           Case{ymd(2026, 2, 28), Recurrence::Monthly, 0, ymd(2026, 3, 28)},  // not 1 to 31: ignored
           Case{ymd(2026, 2, 28), Recurrence::Monthly, 32, ymd(2026, 3, 28)},
           Case{ymd(2026, 12, 15), Recurrence::Monthly, {}, ymd(2027, 1, 15)},
           Case{ymd(2026, 1, 1), Recurrence::from_text("yearly"), {}, std::nullopt},
           Case{ymd(32767, 12, 31), Recurrence::Daily, {}, std::nullopt},  // end of the calendar
           Case{ymd(32767, 12, 31), Recurrence::Monthly, {}, std::nullopt},
           Case{ymd(32767, 12, 30), Recurrence::Weekly, {}, std::nullopt},
       }) {
    EXPECT_EQ(tasks::step_on(c.from, c.rule, c.repeat_day), c.want) << c.from << " " << c.rule.text();
  }
}

TEST(RepeatRules, NextDueOnSkipsMissedOccurrencesAndKeepsClockTime) {
  ScopedTz tz("Europe/Berlin");
  std::int64_t friday_morning = berlin(2026, 10, 23, 8);
  struct Case {
    const char* name;
    std::optional<Due> due;
    Recurrence rule;
    std::optional<Due> want;
  };
  for (const auto& c : {
           Case{"overdue daily", all_day(2026, 10, 20), Recurrence::Daily, all_day(2026, 10, 24)},
           Case{"undated daily", std::nullopt, Recurrence::Daily, all_day(2026, 10, 24)},
           Case{"early weekly", all_day(2026, 10, 27), Recurrence::Weekly, all_day(2026, 11, 3)},
           Case{"weekdays due today", all_day(2026, 10, 23), Recurrence::Weekdays, all_day(2026, 10, 26)},
           // The clocks go back on 25 October: 09:00 stays 09:00 local time.
           Case{"weekly across the change", Due{berlin(2026, 10, 23, 9), false}, Recurrence::Weekly,
                Due{berlin(2026, 10, 30, 9), false}},
           Case{"unknown rule", all_day(2026, 10, 20), Recurrence::from_text("yearly"), std::nullopt},
       }) {
    EXPECT_EQ(tasks::next_due_on(c.due, c.rule, friday_morning, std::nullopt), c.want) << c.name;
  }
  EXPECT_EQ(berlin(2026, 10, 30, 9) - berlin(2026, 10, 23, 9), 7 * kDayMs + 3'600'000);
}

TEST(RepeatRules, CatchUpStopsAfterTenThousandSteps) {
  ScopedTz tz("UTC");
  // Due in 1900, daily: 10,001 steps reach 1927, still before today, and
  // that date is used rather than looping on.
  auto next = tasks::next_due_on(Due{utc_ms(1900, 1, 1, 12), true}, Recurrence::Daily, utc_ms(2026, 1, 1), {});
  EXPECT_EQ(next, (Due{utc_ms(1900, 1, 1, 12) + 10'001 * kDayMs, true}));
}

TEST(TaskCompletion, OverdueDailyAllDayTaskMovesToTomorrowNoon) {
  ScopedTz tz("Europe/Berlin");
  Library lib;
  std::int64_t now = berlin(2026, 6, 10, 15);
  auto t = lib.task({.text = "water plants", .due = all_day(2026, 6, 7), .recurrence = Recurrence::Daily});
  lib.run("UPDATE follow_ups SET sort_order = 2 WHERE id = ?1", {t.id});

  auto outcome = lib.tasks.complete(t.id, now).value();
  EXPECT_EQ(outcome, Completed::repeated(all_day(2026, 6, 11)));
  EXPECT_EQ(outcome.next_due->at, utc_ms(2026, 6, 11, 10));  // noon CEST
  auto after = lib.tasks.get(t.id).value().value();
  EXPECT_EQ(after.state, FollowUpState::Open);
  EXPECT_EQ(after.due, all_day(2026, 6, 11));
  EXPECT_EQ(after.completed_at, now);
  EXPECT_EQ(after.updated_at, now);
  EXPECT_FALSE(after.sort_order);
}

TEST(TaskCompletion, MonthlyTaskDueOnTheThirtyFirstKeepsAimingAtIt) {
  ScopedTz tz("Europe/Berlin");
  for (int year : {2026, 2028}) {
    Library lib;
    // Created with its due date, so its repeat day is 31.
    auto t = lib.task({.text = "rent", .due = all_day(year, 1, 31), .recurrence = Recurrence::Monthly});
    unsigned february_end = year == 2028 ? 29 : 28;
    EXPECT_EQ(lib.tasks.complete(t.id, berlin(year, 1, 31, 18)).value(),
              Completed::repeated(all_day(year, 2, february_end)));
    EXPECT_EQ(lib.tasks.complete(t.id, berlin(year, 2, february_end, 18)).value(),
              Completed::repeated(all_day(year, 3, 31)));
  }
  Library lib;
  auto t = lib.task({.text = "no anchor", .due = all_day(2026, 1, 31), .recurrence = Recurrence::Monthly});
  lib.run("UPDATE follow_ups SET repeat_day = NULL WHERE id = ?1", {t.id});
  lib.tasks.complete(t.id, berlin(2026, 1, 31, 18)).value();
  EXPECT_EQ(lib.tasks.complete(t.id, berlin(2026, 2, 28, 18)).value(), Completed::repeated(all_day(2026, 3, 28)));
}

TEST(TaskCompletion, TasksWithoutAUsableRuleClose) {
  ScopedTz tz("UTC");
  Library lib;
  auto plain = lib.task("plain");
  auto yearly = lib.task("yearly");
  lib.run("UPDATE follow_ups SET recurrence = 'yearly' WHERE id = ?1", {yearly.id});
  auto dropped = lib.task({.text = "dropped daily", .recurrence = Recurrence::Daily});
  lib.run("UPDATE follow_ups SET state = 'dropped' WHERE id = ?1", {dropped.id});

  for (const auto& id : {plain.id, yearly.id, dropped.id}) {
    EXPECT_EQ(lib.tasks.complete(id, 5000).value(), Completed::closed());
    auto t = lib.tasks.get(id).value().value();
    EXPECT_EQ(t.state, FollowUpState::Done);
    EXPECT_EQ(t.completed_at, 5000);
  }
  EXPECT_EQ(lib.tasks.complete("missing", 1).error(), Error::not_found("task missing"));
}

TEST(TaskCompletion, SetStateOpensDropsAndCompletes) {
  ScopedTz tz("UTC");
  Library lib;
  auto t = lib.task("t");
  lib.tasks.complete(t.id, 100).value();
  EXPECT_EQ(lib.tasks.set_state(t.id, FollowUpState::Open, 200).value(), Completed::closed());
  auto reopened = lib.tasks.get(t.id).value().value();
  EXPECT_EQ(reopened.state, FollowUpState::Open);
  EXPECT_FALSE(reopened.completed_at);
  lib.tasks.set_state(t.id, FollowUpState::Dropped, 300).value();
  EXPECT_EQ(lib.tasks.get(t.id).value()->completed_at, 300);

  auto daily = lib.task({.text = "daily", .recurrence = Recurrence::Daily});
  auto outcome = lib.tasks.set_state(daily.id, FollowUpState::Done, utc_ms(2026, 1, 1, 9)).value();
  EXPECT_EQ(outcome, Completed::repeated(Due{utc_ms(2026, 1, 2, 12), true}));
  EXPECT_EQ(lib.tasks.get(daily.id).value()->state, FollowUpState::Open);

  EXPECT_EQ(lib.tasks.set_state(t.id, FollowUpState::from_text("archived"), 1).error(),
            Error::invalid("unknown task state"));
  EXPECT_EQ(lib.tasks.set_state("missing", FollowUpState::Open, 1).error(), Error::not_found("task missing"));
}

TEST(TaskCompletion, FailingStepRollsTheCompletionBack) {
  ScopedTz tz("UTC");
  Library lib;
  auto t = lib.task({.text = "daily", .due = Due{utc_ms(2026, 1, 1, 12), true}, .recurrence = Recurrence::Daily});
  std::optional<Task> seen;
  auto failed = lib.tasks.complete_with(t.id, utc_ms(2026, 1, 1, 13), [&](Conn&, const Task& now, const Completed&) {
    seen = now;
    return Result<void>(fail(Error::invalid("receipt refused")));
  });
  EXPECT_EQ(failed.error(), Error::invalid("receipt refused"));
  EXPECT_EQ(seen->due, (Due{utc_ms(2026, 1, 2, 12), true}));  // the step saw the moved task
  EXPECT_EQ(lib.tasks.get(t.id).value()->due, t.due);         // but nothing stayed
  EXPECT_FALSE(lib.tasks.get(t.id).value()->completed_at);
}

}  // namespace
}  // namespace qarn_core::repo
