// Tasks as the task tools show them to an agent: one task with its people,
// collection and meeting named and its due in the user's local time; the
// task list; the outcome of ticking a task off or changing its state; and
// what a person and the user owe each other. Every member is written; absent
// ones as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace qarn_mcp::store::tasks {

struct TaskItem {
  std::string id;
  std::string text;
  std::optional<std::string> notes;
  std::string state;  // open, done, dropped, or another stored text
  std::string kind;   // mine or waiting
  std::int64_t priority = 4;  // 1 (most urgent) to 4 (none)
  std::optional<std::string> due;
  bool due_all_day = false;  // the due stands for a day (`date_only`)
  std::optional<std::string> due_local;
  bool overdue = false;
  std::optional<std::string> owner;  // the owner person's name, else the name an imported note gave
  std::optional<std::string> owner_person_id;
  std::optional<std::string> for_person;  // written as "for"
  std::optional<std::string> for_person_id;
  std::optional<std::string> collection;
  // The task's own collection, else its meeting's.
  std::optional<std::string> collection_id;
  std::vector<std::string> labels;
  std::optional<std::string> repeats;
  std::optional<std::string> meeting_id;
  std::optional<std::string> meeting_title;
  std::optional<std::string> meeting_started_at;
  std::optional<std::int64_t> source_ms;
  std::optional<std::string> external_ref;
  std::optional<std::string> completed_at;
  std::optional<std::string> created_by;
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;
};

struct TaskList {
  std::string today;  // the local date of now, "%Y-%m-%d"
  std::vector<TaskItem> tasks;
};

struct TaskOutcome {
  TaskItem task;
  bool repeated = false;  // a repeating task moved on to its next date
  std::optional<std::string> next_due;
  std::optional<std::string> next_due_local;
};

struct PersonCommitments {
  std::string person_id;
  std::string person;
  std::vector<TaskItem> owed_to_me;    // open tasks the person owns
  std::vector<TaskItem> mine_to_them;  // the user's open tasks for the person
};

nlohmann::json serialize(const TaskItem& record);
nlohmann::json serialize(const TaskList& record);
nlohmann::json serialize(const TaskOutcome& record);
nlohmann::json serialize(const PersonCommitments& record);

}  // namespace qarn_mcp::store::tasks
