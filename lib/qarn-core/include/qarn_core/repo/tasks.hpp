// Tasks: the rows of `follow_ups` read with the task columns (notes, all-day
// due dates, priority, labels, repeat rules, manual order...). Every
// follow-up is a task; one filed by an agent or synced from an older device
// reads as a plain open task with the column defaults. The task's kind (the
// user's own, or waiting on someone else) is never stored: it follows from
// the owner on every read.
//
// Callers: the front-end task commands, the MCP task tools and the meeting
// export. The list order below is the order they show and write tasks in.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_core/repo/followups.hpp"
#include "qarn_core/time/local_dates.hpp"
#include "qarn_support/enum_table.hpp"

namespace qarn_core::repo {

struct RecurrenceValues {
  enum Value { Daily, Weekdays, Weekly, Monthly };
  static constexpr qarn_support::EnumTable<Value, 4> kTable{
      "Recurrence", {{Daily, "daily"}, {Weekdays, "weekdays"}, {Weekly, "weekly"}, {Monthly, "monthly"}}};
};
// A task's repeat rule. An unknown rule (one of a newer build) reads and writes
// back unchanged, but cannot be set or advanced here.
using Recurrence = qarn_support::TextEnum<RecurrenceValues>;

// Waiting: owned by a person of the library other than the user, or with no
// owner person but a name an imported note gave its owner. Mine: everything
// else (no owner, the user, or an owner with no people row).
enum class TaskKind { Mine, Waiting };
std::string_view task_kind_text(TaskKind kind);

struct Task {
  std::string id;
  std::optional<std::string> meeting_id;
  std::string text;
  std::optional<std::string> notes;
  std::optional<std::string> owner_person_id;
  std::optional<std::string> for_person_id;  // whom a task of the user's is for
  std::optional<Due> due;
  std::optional<std::int64_t> source_ms;  // offset in the meeting's recording
  FollowUpState state = FollowUpState::Open;
  std::uint8_t priority = 4;  // 1 most urgent, 4 none
  std::optional<std::string> collection_id;
  std::optional<std::string> meeting_collection_id;
  std::vector<std::string> labels;
  std::optional<Recurrence> recurrence;
  std::optional<std::int64_t> completed_at;
  std::optional<double> sort_order;  // manual order
  std::optional<std::string> external_ref;
  std::optional<std::string> created_by;
  std::optional<std::int64_t> created_at;
  std::optional<std::int64_t> updated_at;
  TaskKind kind = TaskKind::Mine;
  // The owner an imported note named without a person row; only for a task
  // with no owner person.
  std::optional<std::string> owner_name;

  // The task's own collection, else its meeting's.
  const std::optional<std::string>& effective_collection() const {
    return collection_id ? collection_id : meeting_collection_id;
  }
};

// The filter of `TaskRepo::list`; an absent field does not filter.
struct TaskQuery {
  std::vector<FollowUpState> states;       // empty: every state
  std::optional<std::int64_t> due_before;  // due strictly before
  std::optional<std::int64_t> due_from;    // due at or after
  std::optional<bool> undated;             // true: only undated; false: only dated
  std::optional<std::string> meeting_id;
  std::optional<std::string> person_id;  // owner or for-person
  std::optional<TaskKind> kind;
  std::optional<std::string> collection_id;  // effective collection
  std::optional<std::int64_t> closed_since;  // open tasks, and tasks closed since
  std::optional<std::string> text;           // in text or notes (LIKE, ASCII case-blind)
  std::optional<std::string> label;          // carried label, case-blind
  std::optional<std::uint32_t> limit;
};

// A label (or meeting tag) as first met, and how many open tasks (or
// meetings) carry it.
using LabelCount = std::pair<std::string, std::uint32_t>;

struct NewTask {
  std::string text;
  std::optional<std::string> notes;
  std::optional<std::string> meeting_id;  // not verified
  std::optional<std::string> owner_person_id;
  std::optional<std::string> for_person_id;
  std::optional<Due> due;
  std::optional<std::int64_t> source_ms;
  std::uint8_t priority = 4;
  std::optional<std::string> collection_id;
  std::vector<std::string> labels;  // before cleaning
  std::optional<Recurrence> recurrence;
  std::optional<std::string> created_by;
};

// A field of a patch: absent (std::nullopt) keeps the stored value; a held
// empty optional clears it; a held value replaces it.
template <class T>
using Patch = std::optional<std::optional<T>>;

struct TaskPatch {
  std::optional<std::string> text;
  Patch<std::string> notes;  // blank text clears
  Patch<Due> due;
  std::optional<std::uint8_t> priority;
  Patch<std::string> owner_person_id;
  Patch<std::string> for_person_id;
  Patch<std::string> collection_id;
  std::optional<std::vector<std::string>> labels;  // replaces all; empty clears
  Patch<Recurrence> recurrence;
};

// The outcome of completing a task: closed, or (a repeating task) moved on
// to its next due date and still open.
struct Completed {
  std::optional<Due> next_due;  // set when the task repeated

  static Completed closed() { return {}; }
  static Completed repeated(Due next) { return Completed{next}; }
  bool is_repeated() const { return next_due.has_value(); }
  friend bool operator==(const Completed&, const Completed&) = default;
};

class TaskRepo {
 public:
  // Runs inside a completion's transaction with the task as it now reads;
  // a failure rolls the whole completion back.
  using CompletionStep = std::function<Result<void>(Conn&, const Task&, const Completed&)>;

  explicit TaskRepo(const Db& db) : db_(db) {}

  // Reads.
  Result<std::optional<Task>> get(const std::string& id) const;
  static Result<std::optional<Task>> get_in(Conn& conn, const std::string& id);
  Result<std::vector<Task>> list(const TaskQuery& query) const;
  // First the open tasks waiting on the person (what they owe the user), then
  // the user's open tasks for the person (what the user owes them).
  Result<std::pair<std::vector<Task>, std::vector<Task>>> for_person(const std::string& person_id) const;
  // Every label in use with its open-task count, most used first.
  Result<std::vector<LabelCount>> labels() const;

  // Creation and editing.
  Result<Task> create(const NewTask& task) const;
  // Writes nothing (updated_at included) when the patch changes no value.
  Result<Task> update(const std::string& id, const TaskPatch& patch) const;
  // True when a row went. Named `remove` since `delete` is taken by C++.
  Result<bool> remove(const std::string& id) const;
  // Sets the manual order 0, 1, 2... in the order given; ids with no row are
  // skipped. Gives the number of rows changed.
  Result<std::int64_t> reorder(const std::vector<std::string>& ids) const;

  // Completion and state changes; `now_ms` is the caller's current time.
  Result<Completed> complete(const std::string& id, std::int64_t now_ms) const;
  Result<Completed> complete_with(const std::string& id, std::int64_t now_ms, const CompletionStep& step) const;
  static Result<Completed> complete_in(Conn& conn, const std::string& id, std::int64_t now_ms);
  Result<Completed> set_state(const std::string& id, const FollowUpState& state, std::int64_t now_ms) const;

 private:
  const Db& db_;
};

// The cleaning rules every written task passes, and the repeat rules' date
// arithmetic. `clean_labels` is also the rule set of meeting tags.
namespace tasks {

inline constexpr std::size_t kMaxTextChars = 2000;
inline constexpr std::size_t kMaxNotesChars = 20000;
inline constexpr std::size_t kMaxLabelChars = 40;
inline constexpr std::size_t kMaxLabels = 20;

// Trimmed text; refuses blank text and more than 2000 characters.
Result<std::string> clean_text(std::string_view text);
// Trimmed notes; blank notes clear (none); more than 20000 characters refused.
Result<std::optional<std::string>> clean_notes(const std::optional<std::string>& notes);
// Each label trimmed, leading '#' removed, trimmed again; blanks dropped;
// control characters and more than 40 characters refused; later duplicates
// (compared lower-cased) dropped, so the first spelling wins; more than 20
// kept labels refused.
Result<std::vector<std::string>> clean_labels(const std::vector<std::string>& labels);
// The stored form: NULL (none) for an empty list, else a compact JSON array.
std::optional<std::string> labels_json(const std::vector<std::string>& labels);
// The form labels are compared in: trimmed, leading '#' removed, trimmed,
// lower-cased.
std::string label_key(std::string_view label);
// Refuses an id with no row in `table` ("no person 01J..."); no id passes.
Result<void> check_exists(Conn& conn, std::string_view table, const std::optional<std::string>& id,
                          std::string_view what);

// The next due date of a repeating task completed at `now_ms`: the first
// occurrence after today (local), one step on from the due date when done
// early. An undated task gets an all-day date. None when the rule cannot
// step.
std::optional<Due> next_due_on(const std::optional<Due>& due, const Recurrence& rule, std::int64_t now_ms,
                               std::optional<std::uint32_t> repeat_day);
// One step of the rule from `from`. A monthly step aims at `repeat_day`
// (1 to 31) when given, else at `from`'s day, held to the month's length.
std::optional<date::year_month_day> step_on(date::year_month_day from, const Recurrence& rule,
                                            std::optional<std::uint32_t> repeat_day);

}  // namespace tasks

}  // namespace qarn_core::repo
