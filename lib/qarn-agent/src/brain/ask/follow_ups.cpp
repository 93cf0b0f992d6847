// Open follow-ups for Ask.
#include "qarn_agent/brain/ask/follow_ups.hpp"

#include <algorithm>
#include <optional>
#include <tuple>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "qarn_agent/brain/ask/people.hpp"
#include "qarn_agent/brain/ask/words.hpp"
#include "qarn_agent/brain/summarize/lines.hpp"
#include "qarn_core/repo/follow_up_owner.hpp"
#include "qarn_core/repo/followups.hpp"
#include "qarn_core/text/unicode.hpp"

namespace qarn_agent::brain::ask {
namespace {

namespace repo = qarn_core::repo;

constexpr std::string_view kToDo = "to-do";

struct Ranked {
  const repo::FollowUp* item;
  bool not_named_owner;
  std::uint64_t score;
  std::size_t position;
};

struct Group {
  std::optional<std::string> meeting_id;  // none: the group of no meeting
  std::optional<Meta> meta;
  std::vector<const repo::FollowUp*> items;
};

std::uint64_t moment(std::int64_t ms) { return static_cast<std::uint64_t>(std::max<std::int64_t>(ms, 0)); }

std::string follow_up_line(const repo::FollowUp& item, bool in_meeting, const PeopleNames& names) {
  std::string line = "- ";
  if (in_meeting && item.source_ms) line += fmt::format("[{}] ", markdown::clock_text(moment(*item.source_ms)));
  line += clip(one_line(item.text), kItemChars);
  std::vector<std::string> details;
  const auto owner = repo::follow_up_owner::shown(
      item.owner_person_id, item.owner_name.transform([](const std::string& name) { return one_line(name); }),
      [&](const std::string& id) -> std::optional<std::string> {
        const auto found = names.find(id);
        return found == names.end() ? std::nullopt : std::optional(found->second);
      });
  if (owner) details.push_back("owner: " + *owner);
  if (item.due_at) details.push_back("due " + summarize::date_local(*item.due_at));
  if (!details.empty()) line += fmt::format(" ({})", fmt::join(details, "; "));
  return line;
}

Source group_source(const Group& group, const PeopleNames& names) {
  Source out{.kind = SourceKind::FollowUps};
  const bool in_meeting = group.meta.has_value();
  std::optional<std::uint64_t> earliest;
  std::vector<std::string> lines;
  for (const auto* item : group.items) {
    lines.push_back(follow_up_line(*item, in_meeting, names));
    if (item->source_ms) earliest = std::min(earliest.value_or(moment(*item->source_ms)), moment(*item->source_ms));
  }
  out.text = fmt::format("{}", fmt::join(lines, "\n"));
  if (in_meeting) {
    out.meeting_id = *group.meeting_id;
    out.title = group.meta->title;
    out.started_at = group.meta->started_at;
    out.at_ms = earliest.value_or(0);
  } else {
    out.title = kOpenFollowUpsTitle;
  }
  return out;
}

}  // namespace

bool asks_about_follow_ups(std::string_view question) {
  const std::string lowered = qarn_core::unicode_lower(question);
  const auto said = words(lowered);
  if (std::ranges::any_of(said, [](const std::string& word) { return is_follow_up_word(word); })) return true;
  // "to-do" is the one test on the text itself: its words are "to" and "do".
  if (lowered.find(kToDo) != std::string::npos) return true;
  for (std::size_t i = 0; i + 1 < said.size(); ++i) {
    const auto& next = said[i + 1];
    if (said[i] == "follow" && (next == "up" || next == "ups")) return true;
    if (said[i] == "action" && (next == "item" || next == "items")) return true;
  }
  return false;
}

qarn_core::Result<std::vector<Source>> follow_up_sources(const qarn_core::Db& db, Metas& metas,
                                                         const std::vector<std::string>& keywords,
                                                         const std::unordered_set<std::string>& named,
                                                         const PeopleNames& names) {
  const auto open = QARN_TRY(repo::FollowUpRepo(db).list_open());
  std::vector<Ranked> ranked;
  ranked.reserve(open.size());
  for (std::size_t i = 0; i < open.size(); ++i) {
    const bool named_owner = open[i].owner_person_id && named.contains(*open[i].owner_person_id);
    ranked.push_back({&open[i], !named_owner, score(open[i].text, keywords), i});
  }
  std::ranges::stable_sort(ranked, [](const Ranked& a, const Ranked& b) {
    return std::tie(a.not_named_owner, b.score, a.position) < std::tie(b.not_named_owner, a.score, b.position);
  });
  if (ranked.size() > kFollowUpsOffered) ranked.resize(kFollowUpsOffered);

  std::vector<Group> groups;
  for (const auto& entry : ranked) {
    std::optional<Meta> meta;
    if (entry.item->meeting_id) meta = QARN_TRY(metas.get(*entry.item->meeting_id));
    const std::optional<std::string> key = meta ? entry.item->meeting_id : std::nullopt;
    auto group = std::ranges::find(groups, key, &Group::meeting_id);
    if (group == groups.end()) group = groups.insert(groups.end(), Group{key, meta, {}});
    group->items.push_back(entry.item);
  }
  std::vector<Source> out;
  out.reserve(groups.size());
  for (const auto& group : groups) out.push_back(group_source(group, names));
  return out;
}

}  // namespace qarn_agent::brain::ask
