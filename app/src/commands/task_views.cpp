// The task view the task commands answer, the person references of their
// arguments, and the one sentence a library error becomes.
#include <nlohmann/json.hpp>

#include "corvane/commands/tasks.hpp"
#include "qarn_core/repo/people.hpp"
#include "qarn_core/text/text.hpp"
#include "view_caches.hpp"
#include "views/dto_json.hpp"

namespace corvane::commands::tasks {
namespace {

using nlohmann::ordered_json;
using qarn_core::Db;
using qarn_core::repo::Task;
using Kind = qarn_core::Error::Kind;

// The person reference that means the user.
constexpr std::string_view kMe = "me";

// How the repository words a person or collection that does not exist.
bool names_nobody(std::string_view phrase) {
  return phrase.starts_with("no ") || phrase.find("does not exist") != std::string_view::npos;
}

qarn_core::Result<TaskView> view_of(ViewCaches& caches, const Task& task) {
  auto meeting = QARN_TRY(caches.meeting(task.meeting_id));
  auto owner_name = QARN_TRY(caches.owner_name(task.owner_person_id, task.owner_name));
  auto for_name = QARN_TRY(caches.person_name(task.for_person_id));
  TaskView view;
  view.id = task.id;
  view.meeting_id = task.meeting_id;
  view.meeting_title = std::move(meeting.title);
  view.meeting_started_at = meeting.started_at;
  view.text = task.text;
  view.notes = task.notes;
  view.owner_id = task.owner_person_id;
  view.owner_name = std::move(owner_name);
  view.for_id = task.for_person_id;
  view.for_name = std::move(for_name);
  if (task.due) {
    view.due_at = task.due->at;
    view.due_all_day = task.due->all_day;
  }
  view.source_ms = task.source_ms;
  view.state = std::string(task.state.text());
  view.priority = task.priority;
  view.collection_id = task.effective_collection();
  view.labels = task.labels;
  if (task.recurrence) view.recurrence = std::string(task.recurrence->text());
  view.completed_at = task.completed_at;
  view.sort_order = task.sort_order;
  view.kind = std::string(qarn_core::repo::task_kind_text(task.kind));
  view.external_ref = task.external_ref;
  view.created_by = task.created_by;
  view.created_at = task.created_at;
  return view;
}

}  // namespace

ordered_json json_of(const TaskView& v) {
  return {{"id", v.id},
          {"meetingId", dto::or_null(v.meeting_id)},
          {"meetingTitle", dto::or_null(v.meeting_title)},
          {"meetingStartedAt", dto::or_null(v.meeting_started_at)},
          {"text", v.text},
          {"notes", dto::or_null(v.notes)},
          {"ownerId", dto::or_null(v.owner_id)},
          {"ownerName", dto::or_null(v.owner_name)},
          {"forId", dto::or_null(v.for_id)},
          {"forName", dto::or_null(v.for_name)},
          {"dueAt", dto::or_null(v.due_at)},
          {"dueAllDay", v.due_all_day},
          {"sourceMs", dto::or_null(v.source_ms)},
          {"state", v.state},
          {"priority", v.priority},
          {"collectionId", dto::or_null(v.collection_id)},
          {"labels", v.labels},
          {"recurrence", dto::or_null(v.recurrence)},
          {"completedAt", dto::or_null(v.completed_at)},
          {"sortOrder", dto::or_null(v.sort_order)},
          {"kind", v.kind},
          {"externalRef", dto::or_null(v.external_ref)},
          {"createdBy", dto::or_null(v.created_by)},
          {"createdAt", dto::or_null(v.created_at)}};
}

std::string to_json(const TaskView& view) { return dto::dump(json_of(view)); }

std::string to_json(const std::vector<TaskView>& views) {
  auto out = ordered_json::array();
  for (const auto& view : views) out.push_back(json_of(view));
  return dto::dump(out);
}

Answered<std::vector<TaskView>> views(const Db& db, const std::vector<Task>& tasks) {
  ViewCaches caches(db);
  std::vector<TaskView> out;
  out.reserve(tasks.size());
  for (const auto& task : tasks) {
    auto view = view_of(caches, task);
    if (!view) return std::unexpected(task_error(view.error()));
    out.push_back(std::move(*view));
  }
  return out;
}

Answered<TaskView> one(const Db& db, const Task& task) {
  auto listed = views(db, {task});
  if (!listed) return std::unexpected(std::move(listed.error()));
  return std::move(listed->front());
}

Answered<std::optional<std::string>> person_arg(const Db& db, std::string_view text) {
  const std::string_view reference = qarn_core::trim(text);
  if (reference.empty()) return std::optional<std::string>();
  if (reference != kMe) return std::optional<std::string>(reference);
  auto owner = qarn_core::repo::PeopleRepo(db).owner();
  if (!owner) return std::unexpected(task_error(owner.error()));
  if (!*owner) return std::optional<std::string>();
  return std::optional<std::string>(std::move((*owner)->id));
}

std::string task_error(const qarn_core::Error& error) {
  log_core_error("tasks", error);
  if (error.is(Kind::NotFound)) return std::string(kTaskGone);
  if (!error.is(Kind::Invalid)) return database_sentence(error);
  if (names_nobody(error.text())) return std::string(kPersonOrCollectionGone);
  return refusal_sentence(error.text());
}

}  // namespace corvane::commands::tasks
