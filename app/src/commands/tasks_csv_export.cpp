// The tasks as a CSV file in the Downloads folder: the chosen tasks (or all
// of them), with the names of people and collections and the titles of
// their meetings, each read once for the whole export.
#include <date/date.h>

#include "corvane/commands/tasks.hpp"
#include "library_call.hpp"
#include "qarn_core/export/meeting.hpp"
#include "qarn_core/export/tasks_csv.hpp"
#include "qarn_core/repo/collections.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/repo/people.hpp"
#include "qarn_log/log.hpp"
#include "tasks_private.hpp"

namespace corvane::commands::tasks {
namespace {

using qarn_core::Db;
using qarn_core::export_::NameTable;
using qarn_core::repo::FollowUpState;
using qarn_core::repo::Task;
using qarn_core::repo::TaskRepo;

constexpr std::string_view kCsvExtension = "csv";

// Every id is checked before anything is read.
Answered<std::vector<Task>> chosen_tasks(const Db& db, const std::optional<std::vector<std::string>>& ids) {
  const TaskRepo repo(db);
  if (!ids) {
    qarn_core::repo::TaskQuery query;
    query.states = {FollowUpState::Open, FollowUpState::Done, FollowUpState::Dropped};
    auto all = repo.list(query);
    if (!all) return std::unexpected(task_error(all.error()));
    return std::move(*all);
  }
  std::vector<std::string> checked;
  checked.reserve(ids->size());
  for (const auto& text : *ids) {
    auto id = ulid_arg(text);
    if (!id) return std::unexpected(std::string(kNotUnderstood));
    checked.push_back(std::move(*id));
  }
  std::vector<Task> tasks;
  for (const auto& id : checked) {
    auto task = repo.get(id);
    if (!task) return std::unexpected(task_error(task.error()));
    if (*task) tasks.push_back(std::move(**task));
  }
  return tasks;
}

// People by their stored names (the user's own row too), then collections,
// which win should an id be both.
Answered<NameTable> names_of(const Db& db) {
  auto people = qarn_core::repo::PeopleRepo(db).list();
  if (!people) return std::unexpected(task_error(people.error()));
  auto collections = qarn_core::repo::CollectionRepo(db).list();
  if (!collections) return std::unexpected(task_error(collections.error()));
  NameTable names;
  for (auto& person : *people) names[person.id] = std::move(person.name);
  for (auto& collection : *collections) names[collection.id] = std::move(collection.name);
  return names;
}

// Each meeting that exists is read once; one that does not is left out, and
// the CSV shows "Untitled meeting" for it.
Answered<NameTable> meeting_titles(const Db& db, const std::vector<Task>& tasks) {
  const qarn_core::repo::MeetingRepo meetings(db);
  NameTable titles;
  for (const auto& task : tasks) {
    if (!task.meeting_id || titles.contains(*task.meeting_id)) continue;
    auto meeting = meetings.get(*task.meeting_id);
    if (!meeting) return std::unexpected(task_error(meeting.error()));
    if (*meeting)
      titles.emplace(*task.meeting_id, (*meeting)->title.value_or(std::string(qarn_core::export_::kUntitledMeeting)));
  }
  return titles;
}

std::string file_stem(std::int64_t now_ms) {
  return std::string(kTasksFileStem) +
         date::format("%Y-%m-%d", date::sys_days(qarn_core::repo::tasks::local_date(now_ms)));
}

qarn_core::Awaitable<Reply> export_tasks_csv(Call call) {
  auto library = library_of(call);
  if (!library) co_return std::unexpected(std::move(library.error()));
  auto ids = call.optional_strings_arg("ids");
  if (!ids) co_return std::unexpected(std::move(ids.error()));
  auto folder = downloads();
  if (!folder) co_return std::unexpected(std::move(folder.error()));
  auto work = [folder = std::move(*folder), ids = std::move(*ids), now = clock_of(call)->now_ms()](
                  const Db& db, const auto&) -> Reply {
    auto path = export_csv(db, folder, ids, now);
    if (!path) return std::unexpected(std::move(path.error()));
    // Bytes of the path that are not UTF-8 are answered as U+FFFD.
    return json_string(path->string());
  };
  co_return co_await reply_on(std::move(*library), std::move(work));
}

}  // namespace

Answered<std::filesystem::path> export_csv(const Db& db, const std::filesystem::path& folder,
                                           const std::optional<std::vector<std::string>>& ids, std::int64_t now_ms) {
  auto tasks = chosen_tasks(db, ids);
  if (!tasks) return std::unexpected(std::move(tasks.error()));
  auto names = names_of(db);
  if (!names) return std::unexpected(std::move(names.error()));
  auto titles = meeting_titles(db, *tasks);
  if (!titles) return std::unexpected(std::move(titles.error()));
  const std::string csv = qarn_core::export_::tasks_csv(*tasks, *names, *titles);
  auto path = write_unique(folder, file_stem(now_ms), kCsvExtension, csv);
  if (!path) {
    qarn_log::warn(kTarget, "tasks csv: {}: {}", folder.string(), path.error().message());
    return std::unexpected(std::string(kNotSaved));
  }
  return std::move(*path);
}

std::vector<Command> csv_export_commands() {
  return {{.name = "export_tasks_csv", .mode = Mode::Async, .async = export_tasks_csv}};
}

}  // namespace corvane::commands::tasks
