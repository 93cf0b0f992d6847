// The user's tasks as the page lists and changes them: the argument records
// the page sends (a filter, a new task, a change, a due date), the task view
// every task command answers, and the routines behind `list_tasks`,
// `create_task`, `update_task`, `complete_task`, `set_task_state`,
// `reorder_tasks` and `delete_task`. Tasks are the rows of the follow-ups
// table; the task repository does the checking and the writing.
//
// Across the library: what one person and the user owe each other
// (`person_tasks`), the labels in use (`task_labels`) and the tasks written
// as CSV into the Downloads folder (`export_tasks_csv`), whose folder and
// file-writing routines the meeting export shares.
//
// Every routine runs on the blocking pool with one database handle and
// answers a value or the one sentence the page shows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "corvane/bridge/bridge.hpp"
#include "corvane/bridge/helpers.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_core/repo/tasks.hpp"

namespace corvane::commands::tasks {

inline constexpr std::string_view kTarget = "corvane::commands::tasks";
inline constexpr std::string_view kTaskGone = "That task no longer exists.";
inline constexpr std::string_view kPersonOrCollectionGone = "That person or collection no longer exists.";
// The creator mark of tasks made in the app.
inline constexpr std::string_view kMadeByUser = "user";
inline constexpr std::uint8_t kDefaultPriority = 4;

// One key of a change record as the page sent it: left out, sent as null,
// or sent with a value. A change record keeps all three apart, since for
// most keys null clears what leaving the key out keeps.
template <class T>
class Sent {
 public:
  Sent() = default;  // left out
  explicit Sent(T value) : state_(State::Value), value_(std::move(value)) {}
  static Sent null() {
    Sent sent;
    sent.state_ = State::Null;
    return sent;
  }

  bool absent() const { return state_ == State::Absent; }
  bool is_null() const { return state_ == State::Null; }
  // The value sent; none when the key was left out or null.
  const T* value() const { return value_ ? &*value_ : nullptr; }

 private:
  enum class State { Absent, Null, Value };
  State state_ = State::Absent;
  std::optional<T> value_;
};

// A due date as the page sends it: a local date "%Y-%m-%d" and an optional
// local time "%H:%M"; without a time (or a blank one) it is all-day.
struct DueArg {
  std::string date;
  std::optional<std::string> time;
};

// The filter of `list_tasks`. Every key may be left out; null is the same as
// left out, except for `states`, where null is refused.
struct TaskQueryArg {
  std::vector<std::string> states;  // task-state words; empty filters nothing
  std::optional<std::int64_t> due_before;
  std::optional<std::int64_t> due_from;
  std::optional<bool> undated;
  std::optional<std::string> meeting_id;
  std::optional<std::string> person_id;
  std::optional<std::string> kind;  // a task-kind word
  std::optional<std::string> collection_id;
  std::optional<std::string> label;
  std::optional<std::int64_t> closed_since;
  std::optional<std::string> text;
  std::optional<std::uint32_t> limit;

  // Reads the JSON object; the error says which key does not fit.
  static qarn_support::Result<TaskQueryArg, std::string> read(std::string_view json_text);
};

// A new task, the argument of `create_task`. Keys left out or null are
// none, except `text` and `labels`, where null is refused.
struct TaskInput {
  std::string text;
  std::optional<std::string> notes;
  std::optional<DueArg> due;
  std::optional<std::uint8_t> priority;
  std::optional<std::string> owner;       // a person reference
  std::optional<std::string> for_person;  // a person reference
  std::optional<std::string> collection_id;
  std::vector<std::string> labels;
  std::optional<std::string> recurrence;  // a repeat-rule word
  std::optional<std::string> meeting_id;
  std::optional<std::int64_t> source_ms;

  static qarn_support::Result<TaskInput, std::string> read(std::string_view json_text);
};

// A change to a task, the argument `patch` of `update_task`. Left out keeps
// every value; null clears the notes, due date, owner, "for" person,
// collection and repeat rule, and keeps the text, priority and labels.
struct TaskPatchArg {
  Sent<std::string> text;
  Sent<std::string> notes;
  Sent<DueArg> due;
  Sent<std::uint8_t> priority;
  Sent<std::string> owner;
  Sent<std::string> for_person;
  Sent<std::string> collection_id;
  Sent<std::vector<std::string>> labels;
  Sent<std::string> recurrence;

  static qarn_support::Result<TaskPatchArg, std::string> read(std::string_view json_text);
};

// One task as the page sees it; its JSON object has these 24 keys in this
// order, with null for a value that is missing.
struct TaskView {
  std::string id;
  std::optional<std::string> meeting_id;
  std::optional<std::string> meeting_title;         // none also when the meeting is gone
  std::optional<std::int64_t> meeting_started_at;   // none when the meeting is gone
  std::string text;
  std::optional<std::string> notes;
  std::optional<std::string> owner_id;
  std::optional<std::string> owner_name;  // "You" for the user's own person row
  std::optional<std::string> for_id;
  std::optional<std::string> for_name;
  std::optional<std::int64_t> due_at;
  bool due_all_day = false;
  std::optional<std::int64_t> source_ms;
  std::string state;
  std::uint8_t priority = kDefaultPriority;
  std::optional<std::string> collection_id;  // its own, else its meeting's
  std::vector<std::string> labels;
  std::optional<std::string> recurrence;
  std::optional<std::int64_t> completed_at;
  std::optional<double> sort_order;
  std::string kind;  // "mine" or "waiting"
  std::optional<std::string> external_ref;
  std::optional<std::string> created_by;
  std::optional<std::int64_t> created_at;

  friend bool operator==(const TaskView&, const TaskView&) = default;
};
nlohmann::ordered_json json_of(const TaskView& view);
std::string to_json(const TaskView& view);
std::string to_json(const std::vector<TaskView>& views);

// The views of repository tasks, in their order. Each distinct meeting and
// person is read once per call; the first failed read answers its sentence
// and no list.
Answered<std::vector<TaskView>> views(const qarn_core::Db& db, const std::vector<qarn_core::repo::Task>& tasks);
Answered<TaskView> one(const qarn_core::Db& db, const qarn_core::repo::Task& task);

// A person reference, trimmed: blank is nobody; exactly "me" is the user's
// own person row (nobody without one); anything else is a person id, taken
// as it is and checked by the repository when the task is written.
Answered<std::optional<std::string>> person_arg(const qarn_core::Db& db, std::string_view text);

// Logs the error under "tasks" and gives the page's sentence: a task that is
// gone, a person or collection that is gone, the repository's wording of a
// refused value, or the database failure.
std::string task_error(const qarn_core::Error& error);

// The routines of the commands; `now_ms` is the time the change is made at.
Answered<std::vector<TaskView>> list(const qarn_core::Db& db, const TaskQueryArg& query);
Answered<TaskView> create(const qarn_core::Db& db, const TaskInput& input);
Answered<TaskView> update(const qarn_core::Db& db, std::string_view id, const TaskPatchArg& patch);
Answered<TaskView> complete(const qarn_core::Db& db, std::string_view id, std::int64_t now_ms);
Answered<TaskView> set_state(const qarn_core::Db& db, std::string_view id, std::string_view state,
                             std::int64_t now_ms);
// Reads the task again (`id` already passed `ulid_arg`) and gives its view.
Answered<TaskView> reload(const qarn_core::Db& db, const std::string& id);

// What a person and the user owe each other: open tasks the person owns,
// and open tasks for the person that the user (or nobody) owns. Both empty
// for the user's own person row and for an id that names nobody.
struct PersonTasksView {
  std::vector<TaskView> owed_to_me;
  std::vector<TaskView> mine_to_them;
  friend bool operator==(const PersonTasksView&, const PersonTasksView&) = default;
};
std::string to_json(const PersonTasksView& view);

// `person_id` is trimmed and otherwise taken as it is.
Answered<PersonTasksView> commitments(const qarn_core::Db& db, std::string_view person_id);

// Files written for the user go to the Downloads folder under a name nothing
// holds yet; every failure to find the folder or write there says this.
inline constexpr std::string_view kNotSaved = "The file could not be saved to your Downloads folder.";
inline constexpr std::string_view kTasksFileStem = "Orvek tasks ";

// "Downloads" in the home folder (`HOME`), made with any missing parents.
Answered<std::filesystem::path> downloads();

// Writes `bytes` to a new file "{stem}.{extension}" in `folder`, else
// "{stem} ({n}).{extension}" for the first n from 2 to 999 whose name is
// free. Taking the name and creating the file are one step (an exclusive
// create that never follows a link), so an entry that appears meanwhile, a
// folder or a link of that name, even one that leads nowhere, is never
// written through or replaced: the next number is tried. Gives the path, or
// the system's error (EEXIST when every name is taken); a file that could not
// be written in full is removed.
qarn_support::Result<std::filesystem::path, std::error_code> write_unique(const std::filesystem::path& folder,
                                                                          std::string_view stem,
                                                                          std::string_view extension,
                                                                          std::string_view bytes);

// Writes the tasks `ids` (each checked as an id, in the order given, gone
// ones skipped, repeats kept), or every open, done and dropped task when
// none, as CSV into `folder`, named with the local date of `now_ms`. Gives
// the file's path.
Answered<std::filesystem::path> export_csv(const qarn_core::Db& db, const std::filesystem::path& folder,
                                           const std::optional<std::vector<std::string>>& ids, std::int64_t now_ms);

// This module's entries for the command table.
std::vector<Command> commands();

}  // namespace corvane::commands::tasks
