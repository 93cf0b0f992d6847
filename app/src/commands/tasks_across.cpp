// Tasks across the library: what one person and the user owe each other, and
// every label in use with its open-task count.
#include <nlohmann/json.hpp>

#include "corvane/commands/tasks.hpp"
#include "library_call.hpp"
#include "qarn_core/text/text.hpp"
#include "tasks_private.hpp"
#include "views/dto_json.hpp"

namespace corvane::commands::tasks {
namespace {

using nlohmann::ordered_json;
using qarn_core::Db;
using qarn_core::repo::TaskRepo;

ordered_json json_of(const std::vector<TaskView>& views) {
  auto out = ordered_json::array();
  for (const auto& view : views) out.push_back(tasks::json_of(view));
  return out;
}

qarn_core::Awaitable<Reply> person_tasks(Call call) {
  auto library = library_of(call);
  if (!library) co_return std::unexpected(std::move(library.error()));
  auto person_id = call.string_arg("personId");
  if (!person_id) co_return std::unexpected(std::move(person_id.error()));
  auto work = [person_id = std::move(*person_id)](const Db& db, const auto&) -> Reply {
    auto view = commitments(db, person_id);
    if (!view) return std::unexpected(std::move(view.error()));
    return to_json(*view);
  };
  co_return co_await reply_on(std::move(*library), std::move(work));
}

qarn_core::Awaitable<Reply> task_labels(Call call) {
  auto library = library_of(call);
  if (!library) co_return std::unexpected(std::move(library.error()));
  auto work = [](const Db& db, const auto&) -> Reply {
    auto labels = TaskRepo(db).labels();
    if (!labels) return std::unexpected(task_error(labels.error()));
    auto out = ordered_json::array();
    for (const auto& [name, open] : *labels) out.push_back({{"name", name}, {"open", open}});
    return dto::dump(out);
  };
  co_return co_await reply_on(std::move(*library), std::move(work));
}

}  // namespace

std::string to_json(const PersonTasksView& view) {
  const ordered_json out = {{"owedToMe", json_of(view.owed_to_me)}, {"mineToThem", json_of(view.mine_to_them)}};
  return dto::dump(out);
}

Answered<PersonTasksView> commitments(const Db& db, std::string_view person_id) {
  auto lists = TaskRepo(db).for_person(std::string(qarn_core::trim(person_id)));
  if (!lists) return std::unexpected(task_error(lists.error()));
  auto owed_to_me = views(db, lists->first);
  if (!owed_to_me) return std::unexpected(std::move(owed_to_me.error()));
  auto mine_to_them = views(db, lists->second);
  if (!mine_to_them) return std::unexpected(std::move(mine_to_them.error()));
  return PersonTasksView{std::move(*owed_to_me), std::move(*mine_to_them)};
}

std::vector<Command> across_commands() {
  return {
      {.name = "person_tasks", .mode = Mode::Async, .async = person_tasks},
      {.name = "task_labels", .mode = Mode::Async, .async = task_labels},
  };
}

}  // namespace corvane::commands::tasks
