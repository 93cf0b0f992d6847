// The task tools: list_tasks, create_task, update_task, complete_task,
// set_task_state and person_commitments over the user's task list. Their
// argument records as `parse` reads them, their definitions, the handler,
// and the argument readings the calls share (a due in the user's local time,
// labels, a repeat rule, a priority, a value an empty text clears).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "qarn_mcp/store/task_inputs.hpp"
#include "qarn_mcp/tools/record.hpp"
#include "qarn_mcp/tools/tools.hpp"

namespace qarn_mcp::store {
class McpStore;
}  // namespace qarn_mcp::store

namespace qarn_mcp::tools::tasks {

inline constexpr std::array<std::string_view, 6> kNames = {
    "list_tasks", "create_task", "update_task", "complete_task", "set_task_state", "person_commitments"};

// The longest task text, in characters, as the task list keeps it.
inline constexpr std::size_t kTextChars = qarn_core::repo::tasks::kMaxTextChars;

struct ListArgs {
  std::optional<std::string> view;
  std::optional<std::string> state;
  std::optional<std::string> person;
  std::optional<std::string> meeting_id;
  std::optional<std::string> collection;
  std::optional<std::string> label;
  std::optional<std::string> text;
  std::optional<std::int64_t> limit;

  static constexpr std::string_view kName = "ListArgs";
  static constexpr auto fields() {
    using A = ListArgs;
    return std::tuple{optional("view", &A::view),           optional("state", &A::state),
                      optional("person", &A::person),       optional("meeting_id", &A::meeting_id),
                      optional("collection", &A::collection), optional("label", &A::label),
                      optional("text", &A::text),           optional("limit", &A::limit)};
  }
};

struct CreateArgs {
  std::string text;
  std::optional<std::string> notes;
  std::optional<std::string> due;
  std::optional<bool> due_all_day;
  std::optional<std::int64_t> priority;
  std::optional<std::string> owner;
  std::optional<std::string> for_person;  // the argument "for"
  std::optional<std::string> collection;
  std::optional<std::vector<std::string>> labels;
  std::optional<std::string> repeats;
  std::optional<std::string> meeting_id;
  std::optional<std::int64_t> source_ms;

  static constexpr std::string_view kName = "CreateArgs";
  static constexpr auto fields() {
    using A = CreateArgs;
    return std::tuple{required("text", &A::text),         optional("notes", &A::notes),
                      optional("due", &A::due),           optional("due_all_day", &A::due_all_day),
                      optional("priority", &A::priority), optional("owner", &A::owner),
                      optional("for", &A::for_person),    optional("collection", &A::collection),
                      optional("labels", &A::labels),     optional("repeats", &A::repeats),
                      optional("meeting_id", &A::meeting_id), optional("source_ms", &A::source_ms)};
  }
};

struct UpdateArgs {
  std::string id;
  std::optional<std::string> text;
  std::optional<std::string> notes;
  std::optional<std::string> due;
  std::optional<bool> due_all_day;
  std::optional<std::int64_t> priority;
  std::optional<std::string> owner;
  std::optional<std::string> for_person;  // the argument "for"
  std::optional<std::string> collection;
  std::optional<std::vector<std::string>> labels;
  std::optional<std::string> repeats;

  static constexpr std::string_view kName = "UpdateArgs";
  static constexpr auto fields() {
    using A = UpdateArgs;
    return std::tuple{required("id", &A::id),             optional("text", &A::text),
                      optional("notes", &A::notes),       optional("due", &A::due),
                      optional("due_all_day", &A::due_all_day), optional("priority", &A::priority),
                      optional("owner", &A::owner),       optional("for", &A::for_person),
                      optional("collection", &A::collection), optional("labels", &A::labels),
                      optional("repeats", &A::repeats)};
  }
};

struct IdArgs {
  std::string id;

  static constexpr std::string_view kName = "IdArgs";
  static constexpr auto fields() { return std::tuple{required("id", &IdArgs::id)}; }
};

struct StateArgs {
  std::string id;
  std::string state;

  static constexpr std::string_view kName = "StateArgs";
  static constexpr auto fields() {
    return std::tuple{required("id", &StateArgs::id), required("state", &StateArgs::state)};
  }
};

struct PersonArgs {
  std::string person;

  static constexpr std::string_view kName = "PersonArgs";
  static constexpr auto fields() { return std::tuple{required("person", &PersonArgs::person)}; }
};

// The six definitions, in the order of `kNames`.
std::vector<ToolDef> defs();

// The editable task fields of create_task (`for_update` false) and
// update_task: the same names, types and bounds, described for each.
nlohmann::json task_fields(bool for_update);

Result<> call(const store::McpStore& store, std::string_view agent, std::string_view name,
              const nlohmann::json& arguments);

// A due argument with due_all_day (true, false or not given). A date alone
// is local noon of that day, all day, and refused with due_all_day false; a
// date and time with Z or an offset is that instant; one without is the
// user's local clock. due_all_day true makes any of them its local day.
Result<store::tasks::Due> due(std::string_view text, std::optional<bool> all_day);

// At most 20 labels, cleaned as the task list keeps them: a leading # gone,
// duplicates (ignoring case) dropped.
Result<std::vector<std::string>> labels(const std::vector<std::string>& given);

// daily, weekdays, weekly or monthly; blank or none is no rule.
Result<std::optional<store::tasks::Recurrence>> repeats(std::string_view text);

// 1 (the most urgent) to 4 (none).
Result<std::uint8_t> priority(std::int64_t value);

// Absent stays as it is, blank clears, anything else is a text of at most
// 140 characters.
Result<store::tasks::Patch<std::string>> clearable(std::string_view name, const std::optional<std::string>& value);

// The whole update_task call once its arguments are read.
Result<> update_task(const store::McpStore& store, std::string_view agent, const UpdateArgs& args);

}  // namespace qarn_mcp::tools::tasks
