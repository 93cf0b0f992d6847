// What the agent reads about the task tools: each description and the input
// schema with every argument's own description. These descriptions are the
// agent's only manual for the user's task list.
#include <fmt/core.h>

#include "qarn_mcp/tools/args.hpp"
#include "qarn_mcp/tools/tasks.hpp"

namespace qarn_mcp::tools::tasks {
namespace {

using nlohmann::json;

constexpr std::string_view kTaskId = "The task's id from list_tasks.";

// An integer, boolean or array property; texts are `text_property`.
json described(std::string_view type, std::string_view description) {
  return {{"type", type}, {"description", description}};
}

// The create variant says what leaving a field out means, the update
// variant how an empty value clears it.
std::string either(bool for_update, std::string_view text, std::string_view create_end, std::string_view update_end) {
  return fmt::format("{}{}", text, for_update ? update_end : create_end);
}

ToolDef list_def() {
  json limit = described("integer", "At most this many. The default is 50.");
  limit["minimum"] = 1;
  limit["maximum"] = kMaxLimit;
  return {"list_tasks",
          "List the user's tasks, as the Tasks page shows them. view today is the user's tasks due today or earlier, "
          "upcoming those due later, inbox those with no date, waiting what other people owe the user, done what was "
          "closed. Without a view, state picks open (the default), done, dropped or all. Each task has its due in UTC "
          "and in local time (due_local), and overdue. Returns today, the user's local date.",
          object({{"view", enum_property({"today", "upcoming", "inbox", "waiting", "done"},
                                         "today, upcoming, inbox, waiting or done. Give view or state, not both.")},
                  {"state", enum_property({"open", "done", "dropped", "all"},
                                          "Without a view: open (the default), done, dropped or all.")},
                  {"person", text_property("Only tasks this person owns or that are for them: a person id, an "
                                                 "exact name, or me.")},
                  {"meeting_id", text_property("Only this meeting's tasks.")},
                  {"collection", text_property("Only tasks shown under this collection (by name, such as Work), "
                                                     "its sub-collections included.")},
                  {"label", text_property("Only tasks with this label.")},
                  {"text", text_property("Only tasks whose text or notes contain this.")},
                  {"limit", limit}},
                 {}),
          ToolEffect::ReadOnly};
}

ToolDef create_def() {
  json properties = task_fields(false);
  properties["meeting_id"] = text_property("The meeting it came from.");
  properties["source_ms"] = described("integer", "Where in that meeting it was said, ms. Needs meeting_id.");
  properties["source_ms"]["minimum"] = 0;
  return {"create_task",
          "Add a task to the user's list. Only text is needed; it is the user's own unless owner names someone else. "
          "For something said in a meeting, give meeting_id (and source_ms), or use add_follow_ups. Returns the task "
          "as list_tasks shows it.",
          object(std::move(properties), {"text"}), ToolEffect::Write};
}

ToolDef update_def() {
  json properties = task_fields(true);
  properties["id"] = text_property(kTaskId);
  return {"update_task",
          "Change one task by its id from list_tasks. Give only what changes. Use complete_task to tick it off and "
          "set_task_state to drop or reopen it. Returns the task as list_tasks shows it.",
          object(std::move(properties), {"id"}), ToolEffect::IdempotentWrite};
}

ToolDef complete_def() {
  return {"complete_task",
          "Tick a task off by its id. A repeating task stays open and moves to its next date after today: repeated is "
          "then true and next_due says when. A task already done is left as it is.",
          object({{"id", text_property(kTaskId)}}, {"id"}), ToolEffect::Write};
}

ToolDef set_state_def() {
  return {"set_task_state",
          "Set a task's state by its id: done (as complete_task, so a repeating task moves on), dropped, or open to "
          "reopen it.",
          object({{"id", text_property(kTaskId)},
                  {"state", enum_property({"open", "done", "dropped"})}},
                 {"id", "state"}),
          ToolEffect::Write};
}

ToolDef commitments_def() {
  return {"person_commitments",
          "What is open between the user and one person: owed_to_me, the tasks they own, and mine_to_them, the user's "
          "tasks for them. Use it to prepare for a meeting with someone.",
          object({{"person", text_property("A person id or the exact name of somebody in People (not me).")}},
                 {"person"}),
          ToolEffect::ReadOnly};
}

}  // namespace

json task_fields(bool for_update) {
  constexpr std::string_view kDue =
      "When it is due: a date such as 2026-11-12 (due that day, all day) or a local date and time such as "
      "2026-11-12T15:00 (the user's own clock). A time with Z or an offset is that instant.";
  json priority = described("integer", "1 is the most urgent, 4 (the default) is none.");
  priority["minimum"] = 1;
  priority["maximum"] = 4;
  json labels = described("array", either(for_update, "Labels, such as errand. ", "A leading # is dropped.",
                                          "The whole new set; an empty list clears them."));
  labels["items"] = {{"type", "string"}};
  labels["maxItems"] = qarn_core::repo::tasks::kMaxLabels;
  return {
      {"text", text_property(fmt::format("What needs doing. Up to {} characters.", kTextChars))},
      {"notes", text_property(either(for_update, "Free text under it.", "", " Empty clears it."))},
      {"due", text_property(either(for_update, kDue, "", " Empty clears it."))},
      {"due_all_day", described("boolean", "true: due on the day of due, with no time. A date without a time is all "
                                           "day anyway, so false with one is refused.")},
      {"priority", priority},
      {"owner", text_property(either(for_update,
                                           "Who does it: a person id, the exact name of somebody in People, or me for "
                                           "the user. Someone else's makes it a task the user is waiting on.",
                                           " Left out, it is the user's.", " Empty makes it nobody's."))},
      {"for", text_property(either(for_update, "Who a task of the user's is for: a person id, an exact name or "
                                                     "me.",
                                         "", " Empty clears it."))},
      {"collection", text_property(either(for_update,
                                                "Its collection, by name (such as Work) or id from list_collections.",
                                                " Left out, it shows under its meeting's.",
                                                " Empty falls back to its meeting's."))},
      {"labels", labels},
      {"repeats", enum_property({"daily", "weekdays", "weekly", "monthly", "none"},
                                "daily, weekdays, weekly or monthly; none for a one-off. Completing a repeating task "
                                "moves it to its next date.")},
  };
}

std::vector<ToolDef> defs() {
  return {list_def(), create_def(), update_def(), complete_def(), set_state_def(), commitments_def()};
}

}  // namespace qarn_mcp::tools::tasks
