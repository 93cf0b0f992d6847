#include "qarn_agent/brain/markdown.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_agent::brain::markdown {
namespace {

using schema::ActionItem;
using schema::Brief;
using schema::Chapter;
using schema::PersonNote;
using schema::Point;

constexpr std::string_view kNotNamedMarker = " (not named yet)";
constexpr std::string_view kNobody = "Someone";

std::string point_line(const Point& p) { return fmt::format("- {}{}", one_line(p.text), moment(p.at_ms)); }

// An owner or due counts only when it has something besides white space.
std::string shown(const std::optional<std::string>& text) { return text ? one_line(*text) : std::string(); }

std::string action_line(const ActionItem& a) {
  const std::string owner = shown(a.owner);
  const std::string due = shown(a.due);
  std::string who_when;
  if (!owner.empty() && !due.empty()) {
    who_when = fmt::format(" ({}, due {})", owner, due);
  } else if (!owner.empty()) {
    who_when = fmt::format(" ({})", owner);
  } else if (!due.empty()) {
    who_when = fmt::format(" (due {})", due);
  }
  return fmt::format("- {}{}{}", one_line(a.text), who_when, moment(a.at_ms));
}

std::string chapter_line(const Chapter& c) {
  const std::string summary = one_line(c.summary);
  return fmt::format("- **{}**{}{}", one_line(c.title), moment(c.start_ms), summary.empty() ? "" : ": " + summary);
}

template <class T, class F>
std::vector<std::string> lines_of(const std::vector<T>& items, F&& line) {
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const auto& item : items) out.push_back(line(item));
  return out;
}

}  // namespace

std::string one_line(std::string_view text) {
  const std::string blanked = qarn_support::replace_code_points(text, qarn_support::is_control, " ");
  return fmt::format("{}", fmt::join(qarn_support::split_space(blanked), " "));
}

std::string clock_text(std::uint64_t at_ms) {
  const std::uint64_t seconds = at_ms / 1000;
  if (at_ms >= 3'600'000) return fmt::format("{}:{:02}:{:02}", at_ms / 3'600'000, seconds % 3600 / 60, seconds % 60);
  return fmt::format("{}:{:02}", seconds % 3600 / 60, seconds % 60);
}

std::string moment(std::optional<std::uint64_t> at_ms) {
  if (!at_ms) return {};
  return fmt::format(" ({})", clock_text(*at_ms));
}

void section(std::vector<std::string>& parts, std::string_view heading, const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  parts.push_back(fmt::format("## {}\n\n{}", heading, fmt::join(lines, "\n")));
}

std::string person_line(const PersonNote& note) {
  // A named person goes by name; one not named yet by the label the
  // transcript shows, so the reader can find them there.
  const auto& first = note.named ? note.name : note.speaker_key;
  const auto& second = note.named ? note.speaker_key : note.name;
  std::string person = shown(first);
  if (person.empty()) person = shown(second);
  if (person.empty()) person = kNobody;
  return fmt::format("- **{}**{}: {}{}", person, note.named ? "" : kNotNamedMarker, one_line(note.fact),
                     moment(note.at_ms));
}

std::string render_markdown(const Brief& brief) {
  std::vector<std::string> parts;
  if (auto tldr = one_line(brief.tldr); !tldr.empty()) parts.push_back(std::move(tldr));
  section(parts, "Key points", lines_of(brief.key_points, point_line));
  section(parts, "Decisions", lines_of(brief.decisions, point_line));
  section(parts, "Action items", lines_of(brief.action_items, action_line));
  section(parts, "Open questions", lines_of(brief.open_questions, point_line));
  section(parts, "Chapters", lines_of(brief.chapters, chapter_line));
  section(parts, "People", lines_of(brief.people, person_line));
  std::vector<std::string> topics;
  for (const auto& topic : brief.topics) {
    if (auto t = one_line(topic); !t.empty()) topics.push_back(std::move(t));
  }
  if (!topics.empty()) parts.push_back(fmt::format("Topics: {}", fmt::join(topics, ", ")));
  if (parts.empty()) return {};
  return fmt::format("{}\n", fmt::join(parts, "\n\n"));
}

}  // namespace qarn_agent::brain::markdown
