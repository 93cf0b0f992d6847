// Tasks.md: the open follow-ups grouped by owner, then those done lately.
#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "qarn_agent/brain/folder/pages.hpp"
#include "qarn_agent/brain/summarize/lines.hpp"
#include "qarn_core/repo/follow_up_owner.hpp"
#include "qarn_core/text/unicode.hpp"

namespace qarn_agent::brain::folder {
namespace {

namespace repo = qarn_core::repo;

constexpr std::string_view kTasksHeader =
    "# Tasks\n\nOpen follow-ups from your meetings, grouped by owner. Orvek rewrites this list: change a task in "
    "Orvek or through its MCP tools.\n\n";

// An owner's tasks: a person's, or those of a name an imported note gave
// (no person id).
struct OwnerGroup {
  std::string sort_name;
  std::string person_id;
  std::string name;
  std::vector<std::string> lines;
};

const repo::Person* person_with(const Data& data, const std::optional<std::string>& id) {
  if (!id) return nullptr;
  const auto found = std::ranges::find(data.people, *id, &repo::Person::id);
  return found == data.people.end() ? nullptr : &*found;
}

std::string meeting_part(const repo::FollowUp& item, const Links& links) {
  const auto link = item.meeting_id ? links.meeting(*item.meeting_id) : std::nullopt;
  return link ? fmt::format(" ({})", *link) : std::string();
}

// The owner as a link, else by name, else none.
std::optional<std::string> owner_text(const repo::FollowUp& item, const Data& data, const Links& links) {
  return repo::follow_up_owner::shown(
      item.owner_person_id, item.owner_name.transform([](const std::string& name) { return words(name); }),
      [&](const std::string& id) -> std::optional<std::string> {
        if (auto link = links.person(id)) return link;
        if (const auto* person = person_with(data, id)) return words(person->name);
        return std::nullopt;
      });
}

std::string done_line(const repo::FollowUp& item, const Data& data, const Links& links) {
  const auto done = fmt::format("done {}", summarize::date_local(item.updated_at.value_or(0)));
  const auto owner = owner_text(item, data, links);
  const auto done_part = owner ? fmt::format(" ({}, {})", *owner, done) : fmt::format(" ({})", done);
  return fmt::format("- {}{}{}\n", words(item.text), done_part, meeting_part(item, links));
}

}  // namespace

std::string task_line(const repo::FollowUp& follow_up, const Links& links) {
  const auto due =
      follow_up.due_at ? fmt::format(" (due {})", summarize::date_local(*follow_up.due_at)) : std::string();
  return fmt::format("- {}{}{}", words(follow_up.text), due, meeting_part(follow_up, links));
}

std::string tasks_body(const Data& data, const Links& links) {
  std::vector<OwnerGroup> groups;
  std::vector<std::string> unowned;
  for (const auto& item : data.open_follow_ups) {
    auto line = task_line(item, links);
    const auto* owner = person_with(data, item.owner_person_id);
    const std::string person_id = owner ? owner->id : std::string();
    const auto name = repo::follow_up_owner::shown(item.owner_person_id, item.owner_name, [&](const std::string&) {
      return owner ? std::optional(owner->name) : std::nullopt;
    });
    if (!name) {
      unowned.push_back(std::move(line));
      continue;
    }
    auto group = std::ranges::find_if(
        groups, [&](const OwnerGroup& g) { return g.person_id == person_id && (owner || g.name == *name); });
    if (group == groups.end()) {
      groups.push_back({qarn_core::unicode_lower(one_line(*name)), person_id, *name, {}});
      group = std::prev(groups.end());
    }
    group->lines.push_back(std::move(line));
  }
  std::ranges::stable_sort(groups, [](const OwnerGroup& a, const OwnerGroup& b) {
    return std::tie(a.sort_name, a.person_id) < std::tie(b.sort_name, b.person_id);
  });

  std::string body(kTasksHeader);
  if (groups.empty() && unowned.empty()) body += "Nothing is open.\n\n";
  for (const auto& group : groups) {
    const auto link = group.person_id.empty() ? std::nullopt : links.person(group.person_id);
    const auto heading = link.value_or(words(group.name));
    body += fmt::format("## {}\n\n{}\n\n", heading, fmt::join(group.lines, "\n"));
  }
  if (!unowned.empty()) body += fmt::format("## No owner\n\n{}\n\n", fmt::join(unowned, "\n"));
  body += "## Done\n\n";
  for (const auto& item : data.done_follow_ups) body += done_line(item, data, links);
  if (data.done_follow_ups.empty()) body += "Nothing in the last 30 days.\n";
  return body;
}

}  // namespace qarn_agent::brain::folder
