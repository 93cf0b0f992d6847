// A person's page: who they are, what Orvek learned about them, the meetings
// they were in and the follow-ups they own.
#include <algorithm>
#include <ranges>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "qarn_agent/brain/folder/pages.hpp"
#include "qarn_agent/brain/markdown.hpp"
#include "qarn_import/unicode.hpp"

namespace qarn_agent::brain::folder {
namespace {

namespace repo = qarn_core::repo;

// "## heading", a blank line, the lines and a blank line; nothing without
// lines.
std::string section(std::string_view heading, const std::vector<std::string>& lines) {
  if (lines.empty()) return {};
  return fmt::format("## {}\n\n{}\n\n", heading, fmt::join(lines, "\n"));
}

std::vector<std::string> fact_lines(const repo::Person& person, const Data& data, const Links& links) {
  std::vector<std::string> lines;
  const auto facts = data.facts.find(person.id);
  if (facts == data.facts.end()) return lines;
  for (const auto& fact : facts->second) {
    auto text = words(fact.text);
    if (text.empty()) continue;
    std::string source;
    if (auto link = fact.meeting_id ? links.meeting(*fact.meeting_id) : std::nullopt) {
      source = fact.source_ms && *fact.source_ms >= 0
                   ? fmt::format(" ({}, {})", *link, markdown::clock_text(static_cast<std::uint64_t>(*fact.source_ms)))
                   : fmt::format(" ({})", *link);
    }
    lines.push_back(fmt::format("- {}{}", text, source));
  }
  return lines;
}

std::vector<std::string> meeting_lines(const repo::Person& person, const Data& data, const Links& links) {
  std::vector<std::string> lines;
  for (const auto& meeting : data.meetings | std::views::reverse) {
    if (std::ranges::find(meeting.attendees, person.id) == meeting.attendees.end()) continue;
    if (auto link = links.meeting(meeting.meeting.id)) lines.push_back(fmt::format("- {}", *link));
  }
  return lines;
}

std::vector<std::string> follow_up_lines(const repo::Person& person, const Data& data, const Links& links) {
  std::vector<std::string> lines;
  for (const auto& item : data.open_follow_ups) {
    if (item.owner_person_id == person.id) lines.push_back(task_line(item, links));
  }
  return lines;
}

}  // namespace

PageParts person_page(const repo::Person& person, const Data& data, const Links& links) {
  const auto name = one_line(person.name);
  auto front = Fm(person.id).bare("type", "person").str("name", name).opt("role", person.role).opt("org", person.org);
  if (person.is_owner) front = std::move(front).bare("owner", "true");
  auto front_matter = std::move(front).text() + "---\n";

  std::string body = fmt::format("# {}\n\n", words(name));
  std::vector<std::string> about;
  for (const auto& part : {person.role, person.org}) {
    if (auto line = words(part.value_or("")); !line.empty()) about.push_back(std::move(line));
  }
  if (!about.empty()) body += fmt::format("{}\n\n", fmt::join(about, ", "));
  if (person.is_owner) body += "This is you, the app's user.\n\n";
  body += section("Facts", fact_lines(person, data, links));
  body += section("Meetings", meeting_lines(person, data, links));
  body += section("Open follow-ups", follow_up_lines(person, data, links));
  return {std::move(front_matter), fmt::format("{}\n", qarn_import::uni::trim_end(body))};
}

}  // namespace qarn_agent::brain::folder
