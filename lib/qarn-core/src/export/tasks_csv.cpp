// Tasks as CSV rows.
#include "qarn_core/export/tasks_csv.hpp"

#include <fmt/format.h>

#include <array>

#include "qarn_core/export/meeting.hpp"
#include "qarn_core/export/text_parts.hpp"
#include "qarn_core/repo/follow_up_owner.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_core::export_ {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::size_t kColumns = 12;

std::string name_in(const NameTable& names, const std::optional<std::string>& id) {
  if (!id) return {};
  auto found = names.find(*id);
  return found == names.end() ? std::string() : found->second;
}

std::string meeting_of(const NameTable& titles, const std::optional<std::string>& id) {
  if (!id) return {};
  auto found = titles.find(*id);
  return found == titles.end() ? std::string(kUntitledMeeting) : found->second;
}

// "p1" to "p3"; priority 4 is no priority.
std::string priority_text(std::uint8_t priority) { return priority < 4 ? fmt::format("p{}", priority) : std::string(); }

std::array<std::string, kColumns> columns(const repo::Task& task, const NameTable& names, const NameTable& titles) {
  return {task.text,
          std::string(task.state.text()),
          std::string(repo::task_kind_text(task.kind)),
          due_text(task.due).value_or(""),
          priority_text(task.priority),
          repo::follow_up_owner::shown(task.owner_person_id, task.owner_name,
                                       [&](const std::string& id) { return std::optional(name_in(names, id)); })
              .value_or(""),
          name_in(names, task.for_person_id),
          name_in(names, task.effective_collection()),
          fmt::format("{}", fmt::join(task.labels, "; ")),
          task.recurrence ? std::string(task.recurrence->text()) : std::string(),
          meeting_of(titles, task.meeting_id),
          task.notes.value_or("")};
}

}  // namespace

std::string tasks_csv(const std::vector<repo::Task>& tasks, const NameTable& names, const NameTable& meeting_titles) {
  std::string out(kTasksCsvHeader);
  out += kLineEnd;
  for (const auto& task : tasks) {
    auto values = columns(task, names, meeting_titles);
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) out += ',';
      out += csv_field(values[i]);
    }
    out += kLineEnd;
  }
  return out;
}

std::string csv_field(std::string_view raw) {
  // A quoted field holds tab and line breaks; no other control. They go
  // before the guard, so none can hide a formula's first character.
  const std::string value = qarn_support::strip_controls(raw, U"\t\n\r");
  std::string field;
  // Spreadsheets run a cell starting with one of these as a formula.
  if (!value.empty() && std::string_view("+-=@\t\r").find(value.front()) != std::string_view::npos) field = "'";
  field += value;
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

}  // namespace qarn_core::export_
