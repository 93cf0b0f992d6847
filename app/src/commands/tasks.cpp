// The task commands: listing with the page's filter, creating, changing,
// completing, changing the state of, reordering and deleting tasks. Each
// change of a task that belongs to a meeting is announced for that meeting.
#include "corvane/commands/tasks.hpp"

#include <algorithm>
#include <iterator>

#include "corvane/shell/events.hpp"
#include "library_call.hpp"
#include "qarn_core/text/text.hpp"
#include "tasks_private.hpp"

namespace corvane::commands::tasks {
namespace {

using qarn_core::Db;
using qarn_core::repo::Due;
using qarn_core::repo::FollowUpState;
using qarn_core::repo::FollowUpStateValues;
using qarn_core::repo::NewTask;
using qarn_core::repo::Patch;
using qarn_core::repo::Recurrence;
using qarn_core::repo::RecurrenceValues;
using qarn_core::repo::TaskKind;
using qarn_core::repo::TaskPatch;
using qarn_core::repo::TaskQuery;
using qarn_core::repo::TaskRepo;

std::unexpected<std::string> not_understood() { return std::unexpected(std::string(kNotUnderstood)); }

// The vocabularies: each word exactly, case-sensitive, untrimmed.
std::optional<FollowUpState> state_word(std::string_view word) {
  if (auto state = FollowUpStateValues::kTable.find(word)) return FollowUpState(*state);
  return std::nullopt;
}

std::optional<Recurrence> rule_word(std::string_view word) {
  if (auto rule = RecurrenceValues::kTable.find(word)) return Recurrence(*rule);
  return std::nullopt;
}

std::optional<TaskKind> kind_word(std::string_view word) {
  for (auto kind : {TaskKind::Mine, TaskKind::Waiting})
    if (word == qarn_core::repo::task_kind_text(kind)) return kind;
  return std::nullopt;
}

Answered<Due> due_of(const DueArg& due) {
  std::optional<std::string_view> time;
  if (due.time) time = *due.time;
  auto parsed = qarn_core::repo::tasks::parse_due(due.date, time);
  if (!parsed) return not_understood();
  return *parsed;
}

Answered<Recurrence> rule_of(std::string_view word) {
  auto rule = rule_word(word);
  if (!rule) return not_understood();
  return std::move(*rule);
}

// Trimmed and upper-cased like every identifier. A blank id names no
// meeting, so it is taken as none rather than stored or looked up empty.
std::optional<std::string> meeting_id_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string id = trimmed_id(*text);
  if (id.empty()) return std::nullopt;
  return id;
}

// Blank means no collection; any other value is used as it was sent.
std::optional<std::string> collection_of(const std::string& text) {
  if (qarn_core::trim(text).empty()) return std::nullopt;
  return text;
}

Answered<std::string> task_id_of(std::string_view text) {
  auto id = ulid_arg(text);
  if (!id) return not_understood();
  return std::move(*id);
}

// A key of the page's change as the repository's patch field: left out
// keeps, null clears, a value becomes what `convert` makes of it (none
// clears).
template <class T, class U, class Convert>
Answered<Patch<U>> patch_field(const Sent<T>& sent, Convert convert) {
  if (sent.absent()) return Patch<U>();
  if (sent.is_null()) return Patch<U>(std::optional<U>());
  Answered<std::optional<U>> converted = convert(*sent.value());
  if (!converted) return std::unexpected(std::move(converted.error()));
  return Patch<U>(std::move(*converted));
}

template <class T>
Answered<std::optional<T>> as_set(Answered<T> value) {
  if (!value) return std::unexpected(std::move(value.error()));
  return std::optional<T>(std::move(*value));
}

Answered<TaskPatch> repository_patch(const Db& db, const TaskPatchArg& patch) {
  TaskPatch out;
  auto due = patch_field<DueArg, Due>(patch.due, [](const DueArg& d) { return as_set(due_of(d)); });
  if (!due) return std::unexpected(std::move(due.error()));
  out.due = std::move(*due);
  auto rule = patch_field<std::string, Recurrence>(patch.recurrence,
                                                   [](const std::string& w) { return as_set(rule_of(w)); });
  if (!rule) return std::unexpected(std::move(rule.error()));
  out.recurrence = std::move(*rule);
  // Null text, priority or labels change nothing.
  if (const auto* text = patch.text.value()) out.text = *text;
  auto keep = [](const std::string& notes) { return Answered<std::optional<std::string>>(std::optional(notes)); };
  out.notes = *patch_field<std::string, std::string>(patch.notes, keep);
  if (const auto* priority = patch.priority.value()) out.priority = *priority;
  auto person = [&db](const std::string& reference) { return person_arg(db, reference); };
  auto owner = patch_field<std::string, std::string>(patch.owner, person);
  if (!owner) return std::unexpected(std::move(owner.error()));
  out.owner_person_id = std::move(*owner);
  auto for_person = patch_field<std::string, std::string>(patch.for_person, person);
  if (!for_person) return std::unexpected(std::move(for_person.error()));
  out.for_person_id = std::move(*for_person);
  auto collection = [](const std::string& id) { return Answered<std::optional<std::string>>(collection_of(id)); };
  out.collection_id = *patch_field<std::string, std::string>(patch.collection_id, collection);
  if (const auto* labels = patch.labels.value()) out.labels = *labels;
  return out;
}

qarn_core::Awaitable<Reply> list_tasks(Call call) {
  auto library = library_of(call);
  if (!library) co_return std::unexpected(std::move(library.error()));
  auto query = call.optional_record_arg<TaskQueryArg>("query");
  if (!query) co_return std::unexpected(std::move(query.error()));
  auto work = [query = query->value_or(TaskQueryArg{})](const Db& db, const auto&) -> Reply {
    auto listed = list(db, query);
    if (!listed) return std::unexpected(std::move(listed.error()));
    return to_json(*listed);
  };
  co_return co_await reply_on(std::move(*library), std::move(work));
}

qarn_core::Awaitable<Reply> create_task(Call call) {
  auto library = library_of(call);
  if (!library) co_return std::unexpected(std::move(library.error()));
  auto input = call.record_arg<TaskInput>("input");
  if (!input) co_return std::unexpected(std::move(input.error()));
  auto change = [input = std::move(*input)](const Db& db) { return create(db, input); };
  co_return co_await announce_changed(call.app(), std::move(*library), std::move(change));
}

qarn_core::Awaitable<Reply> update_task(Call call) {
  auto library = library_of(call);
  if (!library) co_return std::unexpected(std::move(library.error()));
  auto id = call.string_arg("id");
  if (!id) co_return std::unexpected(std::move(id.error()));
  auto patch = call.record_arg<TaskPatchArg>("patch");
  if (!patch) co_return std::unexpected(std::move(patch.error()));
  auto change = [id = std::move(*id), patch = std::move(*patch)](const Db& db) { return update(db, id, patch); };
  co_return co_await announce_changed(call.app(), std::move(*library), std::move(change));
}

qarn_core::Awaitable<Reply> complete_task(Call call) {
  auto library = library_of(call);
  if (!library) co_return std::unexpected(std::move(library.error()));
  auto id = call.string_arg("id");
  if (!id) co_return std::unexpected(std::move(id.error()));
  auto change = [id = std::move(*id), clock = clock_of(call)](const Db& db) {
    return complete(db, id, clock->now_ms());
  };
  co_return co_await announce_changed(call.app(), std::move(*library), std::move(change));
}

// Answers how many tasks took their new place. Every id is checked before
// anything is written.
qarn_core::Awaitable<Reply> reorder_tasks(Call call) {
  auto library = library_of(call);
  if (!library) co_return std::unexpected(std::move(library.error()));
  auto raw = call.strings_arg("ids");
  if (!raw) co_return std::unexpected(std::move(raw.error()));
  auto work = [raw = std::move(*raw)](const Db& db, const auto&) -> Reply {
    std::vector<std::string> ids;
    ids.reserve(raw.size());
    for (const auto& text : raw) {
      auto id = ulid_arg(text);
      if (!id) return not_understood();
      ids.push_back(std::move(*id));
    }
    auto moved = TaskRepo(db).reorder(ids);
    if (!moved) return std::unexpected(task_error(moved.error()));
    return std::to_string(*moved);
  };
  co_return co_await reply_on(std::move(*library), std::move(work));
}

// Answers null, also for a task that is not there; the meeting of a task
// that went is announced.
qarn_core::Awaitable<Reply> delete_task(Call call) {
  auto library = library_of(call);
  if (!library) co_return std::unexpected(std::move(library.error()));
  auto raw = call.string_arg("id");
  if (!raw) co_return std::unexpected(std::move(raw.error()));
  auto work = [library = std::move(*library), raw = std::move(*raw)]() -> Answered<std::optional<std::string>> {
    auto id = task_id_of(raw);
    if (!id) return std::unexpected(std::move(id.error()));
    const TaskRepo repo(*library.db);
    auto task = repo.get(*id);
    if (!task) return std::unexpected(task_error(task.error()));
    auto removed = repo.remove(*id);
    if (!removed) return std::unexpected(task_error(removed.error()));
    return *task ? (*task)->meeting_id : std::nullopt;
  };
  auto meeting = co_await blocking(std::move(work));
  if (!meeting) co_return std::unexpected(std::move(meeting.error()));
  if (*meeting) events::emit_updated(call.app(), **meeting);
  co_return json_null();
}

}  // namespace

Answered<std::vector<TaskView>> list(const Db& db, const TaskQueryArg& arg) {
  TaskQuery query;
  for (const auto& word : arg.states) {
    auto state = state_word(word);
    if (!state) return not_understood();
    query.states.push_back(std::move(*state));
  }
  if (arg.kind) {
    query.kind = kind_word(*arg.kind);
    if (!query.kind) return not_understood();
  }
  query.due_before = arg.due_before;
  query.due_from = arg.due_from;
  query.undated = arg.undated;
  query.meeting_id = meeting_id_of(arg.meeting_id);
  query.person_id = arg.person_id;
  query.collection_id = arg.collection_id;
  query.closed_since = arg.closed_since;
  query.text = arg.text;
  query.label = arg.label;
  query.limit = arg.limit;
  auto tasks = TaskRepo(db).list(query);
  if (!tasks) return std::unexpected(task_error(tasks.error()));
  return views(db, *tasks);
}

Answered<TaskView> create(const Db& db, const TaskInput& input) {
  NewTask task;
  if (input.due) {
    auto due = due_of(*input.due);
    if (!due) return std::unexpected(std::move(due.error()));
    task.due = *due;
  }
  if (input.recurrence) {
    auto rule = rule_of(*input.recurrence);
    if (!rule) return std::unexpected(std::move(rule.error()));
    task.recurrence = std::move(*rule);
  }
  task.text = input.text;
  task.notes = input.notes;
  task.priority = input.priority.value_or(kDefaultPriority);
  if (input.owner) {
    auto owner = person_arg(db, *input.owner);
    if (!owner) return std::unexpected(std::move(owner.error()));
    task.owner_person_id = std::move(*owner);
  }
  if (input.for_person) {
    auto for_person = person_arg(db, *input.for_person);
    if (!for_person) return std::unexpected(std::move(for_person.error()));
    task.for_person_id = std::move(*for_person);
  }
  if (input.collection_id) task.collection_id = collection_of(*input.collection_id);
  task.labels = input.labels;
  task.meeting_id = meeting_id_of(input.meeting_id);
  task.source_ms = input.source_ms;
  task.created_by = std::string(kMadeByUser);
  auto created = TaskRepo(db).create(task);
  if (!created) return std::unexpected(task_error(created.error()));
  return one(db, *created);
}

Answered<TaskView> update(const Db& db, std::string_view id, const TaskPatchArg& patch) {
  auto task_id = task_id_of(id);
  if (!task_id) return std::unexpected(std::move(task_id.error()));
  auto change = repository_patch(db, patch);
  if (!change) return std::unexpected(std::move(change.error()));
  auto updated = TaskRepo(db).update(*task_id, *change);
  if (!updated) return std::unexpected(task_error(updated.error()));
  return one(db, *updated);
}

Answered<TaskView> complete(const Db& db, std::string_view id, std::int64_t now_ms) {
  auto task_id = task_id_of(id);
  if (!task_id) return std::unexpected(std::move(task_id.error()));
  // Whether it closed or moved on to its next date, the view tells.
  auto completed = TaskRepo(db).complete(*task_id, now_ms);
  if (!completed) return std::unexpected(task_error(completed.error()));
  return reload(db, *task_id);
}

Answered<TaskView> set_state(const Db& db, std::string_view id, std::string_view state, std::int64_t now_ms) {
  auto task_id = task_id_of(id);
  if (!task_id) return std::unexpected(std::move(task_id.error()));
  auto wanted = state_word(state);
  if (!wanted) return not_understood();
  auto changed = TaskRepo(db).set_state(*task_id, *wanted, now_ms);
  if (!changed) return std::unexpected(task_error(changed.error()));
  return reload(db, *task_id);
}

Answered<TaskView> reload(const Db& db, const std::string& id) {
  auto task = TaskRepo(db).get(id);
  if (!task) return std::unexpected(task_error(task.error()));
  if (!*task) return std::unexpected(std::string(kTaskGone));
  return one(db, **task);
}

std::vector<Command> commands() {
  std::vector<Command> out = {
      {.name = "list_tasks", .mode = Mode::Async, .async = list_tasks},
      {.name = "create_task", .mode = Mode::Async, .async = create_task},
      {.name = "update_task", .mode = Mode::Async, .async = update_task},
      {.name = "complete_task", .mode = Mode::Async, .async = complete_task},
      {.name = "set_task_state", .mode = Mode::Async, .async = state_change<&set_state>},
      {.name = "reorder_tasks", .mode = Mode::Async, .async = reorder_tasks},
      {.name = "delete_task", .mode = Mode::Async, .async = delete_task},
  };
  std::ranges::move(across_commands(), std::back_inserter(out));
  std::ranges::move(csv_export_commands(), std::back_inserter(out));
  return out;
}

}  // namespace corvane::commands::tasks
