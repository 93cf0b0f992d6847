// Tasks as CSV for spreadsheet programs: one row per task with names in place
// of ids, every line ended by CR LF. The caller gathers the tasks and the
// names; nothing here reads the library or fails.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qarn_core/repo/tasks.hpp"

namespace qarn_core::export_ {

inline constexpr std::string_view kTasksCsvHeader =
    "Title,Status,Kind,Due,Priority,Owner,For,Collection,Labels,Repeats,Meeting,Notes";

// Id to display name: people and collections in one table.
using NameTable = std::unordered_map<std::string, std::string>;

// The header, then one row per task in the order given. Owner, For and
// Collection (the task's own, else its meeting's) are looked up in `names`,
// empty when missing; Meeting in `meeting_titles`, "Untitled meeting" when
// missing, empty for a task without a meeting. A task without an owner person
// shows as Owner the name an imported note gave it (`Task::owner_name`).
std::string tasks_csv(const std::vector<repo::Task>& tasks, const NameTable& names, const NameTable& meeting_titles);

// One value as a field, without its controls but tab and line breaks. A
// value a spreadsheet would run as a formula (one starting with + - = @, a
// tab or a carriage return) gets an apostrophe in front; one holding a comma,
// double quote or line break is quoted with its double quotes doubled.
std::string csv_field(std::string_view raw);

}  // namespace qarn_core::export_
