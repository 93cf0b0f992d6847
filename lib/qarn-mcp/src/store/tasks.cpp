#include "qarn_mcp/store/tasks.hpp"

#include "store/json_members.hpp"

namespace qarn_mcp::store::tasks {

using nlohmann::json;

json serialize(const TaskItem& r) {
  return {
      {"id", r.id},
      {"text", r.text},
      {"notes", or_null(r.notes)},
      {"state", r.state},
      {"kind", r.kind},
      {"priority", r.priority},
      {"due", or_null(r.due)},
      {"due_all_day", r.due_all_day},
      {"due_local", or_null(r.due_local)},
      {"overdue", r.overdue},
      {"owner", or_null(r.owner)},
      {"owner_person_id", or_null(r.owner_person_id)},
      {"for", or_null(r.for_person)},
      {"for_person_id", or_null(r.for_person_id)},
      {"collection", or_null(r.collection)},
      {"collection_id", or_null(r.collection_id)},
      {"labels", r.labels},
      {"repeats", or_null(r.repeats)},
      {"meeting_id", or_null(r.meeting_id)},
      {"meeting_title", or_null(r.meeting_title)},
      {"meeting_started_at", or_null(r.meeting_started_at)},
      {"source_ms", or_null(r.source_ms)},
      {"external_ref", or_null(r.external_ref)},
      {"completed_at", or_null(r.completed_at)},
      {"created_by", or_null(r.created_by)},
      {"created_at", or_null(r.created_at)},
      {"updated_at", or_null(r.updated_at)},
  };
}

json serialize(const TaskList& r) { return {{"today", r.today}, {"tasks", array_of(r.tasks)}}; }

json serialize(const TaskOutcome& r) {
  return {{"task", serialize(r.task)},
          {"repeated", r.repeated},
          {"next_due", or_null(r.next_due)},
          {"next_due_local", or_null(r.next_due_local)}};
}

json serialize(const PersonCommitments& r) {
  return {{"person_id", r.person_id},
          {"person", r.person},
          {"owed_to_me", array_of(r.owed_to_me)},
          {"mine_to_them", array_of(r.mine_to_them)}};
}

}  // namespace qarn_mcp::store::tasks
