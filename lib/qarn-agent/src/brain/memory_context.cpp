#include "qarn_agent/brain/memory_context.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "qarn_agent/brain/apply/matching.hpp"
#include "qarn_agent/brain/markdown.hpp"
#include "qarn_agent/brain/summarize/iso_time.hpp"
#include "qarn_agent/brain/summarize/lines.hpp"
#include "qarn_core/repo/followups.hpp"
#include "qarn_core/repo/people.hpp"
#include "qarn_core/settings/settings.hpp"
#include "qarn_log/log.hpp"
#include "qarn_mcp/store/store.hpp"
#include "qarn_mcp/store/views.hpp"
#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_agent::brain::context {
namespace {

constexpr std::string_view kMemoryLog = "qarn_agent::memory";
constexpr std::size_t kMaxTerms = 40;
constexpr std::size_t kMaxMeetings = 3;
constexpr std::size_t kMaxFollowUps = 5;
constexpr std::size_t kMaxFacts = 5;

// Characters are Unicode scalar values: every byte that does not continue one.
std::size_t memory_chars(std::string_view text) {
  return static_cast<std::size_t>(std::ranges::count_if(text, [](char c) { return (c & 0xC0) != 0x80; }));
}

std::optional<std::string> clipped_or_none(const std::optional<std::string>& text, std::size_t max) {
  if (!text) return std::nullopt;
  std::string out = clip(*text, max);
  if (out.empty()) return std::nullopt;
  return out;
}

std::string memory_date(std::string_view started_at) {
  if (auto ms = summarize::parse_iso_ms(started_at)) return summarize::date_local(*ms);
  return std::string(qarn_support::first_chars(started_at, 10));
}

Participant participant_from(const qarn_mcp::store::PersonView& view, const std::string& meeting_id,
                             const std::vector<qarn_core::repo::FollowUp>& open) {
  Participant p;
  p.name = clip(view.person.name, 80);
  p.role = clipped_or_none(view.person.role, 60);
  p.org = clipped_or_none(view.person.org, 60);
  for (auto it = view.facts.rbegin(); it != view.facts.rend() && p.facts.size() < kMaxFacts; ++it) {
    if (it->meeting_id == meeting_id) continue;
    std::string text = clip(it->text, 200);
    if (!text.empty()) p.facts.push_back(std::move(text));
  }
  for (const auto& m : view.meetings) {
    if (p.meetings.size() >= kMaxMeetings) break;
    if (m.id == meeting_id) continue;
    std::string title = m.title ? clip(*m.title, 80) : std::string();
    if (title.empty()) title = "Untitled meeting";
    p.meetings.emplace_back(std::move(title), memory_date(m.started_at));
  }
  for (const auto& f : open) {
    if (p.follow_ups.size() >= kMaxFollowUps) break;
    if (f.owner_person_id != view.person.id || f.meeting_id == meeting_id) continue;
    std::string text = clip(f.text, 160);
    if (text.empty()) continue;
    std::optional<std::string> due;
    if (f.due_at) due = summarize::date_local(*f.due_at);
    p.follow_ups.emplace_back(std::move(text), std::move(due));
  }
  return p;
}

std::vector<std::string> memory_terms(const std::vector<std::string>& vocabulary) {
  std::set<std::string> legacy;
  for (const auto& t : qarn_core::settings::legacy_default_lexicon())
    legacy.insert(qarn_support::ascii_lower(qarn_support::trim(t)));
  auto is_legacy = [&](const std::string& t) { return legacy.contains(qarn_support::ascii_lower(qarn_support::trim(t))); };

  std::vector<std::string> taken;
  std::set<std::string> seen;
  auto take = [&](const std::string& term) {
    if (taken.size() >= kMaxTerms) return;
    std::string t = clip(term, 40);
    if (t.empty() || !seen.insert(qarn_support::ascii_lower(t)).second) return;
    taken.push_back(std::move(t));
  };
  for (const auto& t : vocabulary)
    if (!is_legacy(t)) take(t);
  for (const auto& t : vocabulary)
    if (is_legacy(t)) take(t);
  return taken;
}

struct Limits {
  std::size_t terms = kMaxTerms;
  std::size_t meetings = kMaxMeetings;
  std::size_t follow_ups = kMaxFollowUps;
  std::size_t facts = kMaxFacts;
};

template <class T, class Show>
std::string first_joined(const std::vector<T>& items, std::size_t limit, std::string_view sep, Show show) {
  std::vector<std::string> shown;
  for (std::size_t i = 0; i < items.size() && i < limit; ++i) shown.push_back(show(items[i]));
  return fmt::format("{}", fmt::join(shown, sep));
}

std::vector<std::string> memory_lines(const Memory& memory, const Limits& l) {
  std::vector<std::string> lines;
  if (memory.owner) lines.push_back(fmt::format("The app's user: {}", *memory.owner));
  if (!memory.participants.empty()) {
    lines.emplace_back("People in this meeting:");
    for (const auto& p : memory.participants) {
      std::string suffix;
      if (p.role && p.org) suffix = fmt::format(" ({} at {})", *p.role, *p.org);
      else if (p.role || p.org) suffix = fmt::format(" ({})", p.role ? *p.role : *p.org);
      lines.push_back(fmt::format("- {}{}", p.name, suffix));
      if (l.facts > 0 && !p.facts.empty())
        lines.push_back("  Known: " + first_joined(p.facts, l.facts, "; ", [](const auto& f) { return f; }));
      if (l.meetings > 0 && !p.meetings.empty())
        lines.push_back("  Other recent meetings: " + first_joined(p.meetings, l.meetings, "; ", [](const auto& m) {
                          return fmt::format("{} ({})", m.first, m.second);
                        }));
      if (l.follow_ups > 0 && !p.follow_ups.empty())
        lines.push_back("  Open follow-ups they own: " +
                        first_joined(p.follow_ups, l.follow_ups, "; ", [](const auto& f) {
                          return f.second ? fmt::format("{} (due {})", f.first, *f.second) : f.first;
                        }));
    }
  }
  if (l.terms > 0 && !memory.terms.empty())
    lines.push_back("Terms to spell as written: " +
                    first_joined(memory.terms, l.terms, ", ", [](const auto& t) { return t; }));
  return lines;
}

// The next lower limits, terms first; false when all are at zero.
bool lower(Limits& l) {
  if (l.terms > 0) {
    l.terms = l.terms >= 10 ? l.terms / 2 : 0;
  } else if (l.meetings > 0) {
    --l.meetings;
  } else if (l.follow_ups > 0) {
    --l.follow_ups;
  } else if (l.facts > 0) {
    --l.facts;
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::string clip(std::string_view text, std::size_t max) {
  std::string line = markdown::one_line(text);
  if (memory_chars(line) <= max) return line;
  if (max < 3) return "...";
  std::string cut(qarn_support::first_chars(line, max - 3));
  cut.erase(cut.find_last_not_of(" \t\n\r\f\v") + 1);
  return cut + "...";
}

std::optional<std::string> owner_name(const qarn_core::Db& db) {
  auto owner = qarn_core::repo::PeopleRepo(db).owner();
  if (!owner) {
    qarn_log::warn(kMemoryLog, "memory: could not read the owner: {}", owner.error().message());
    return std::nullopt;
  }
  if (!*owner) return std::nullopt;
  std::string name = clip((*owner)->name, 80);
  if (name.empty()) return std::nullopt;
  return name;
}

Memory gather(const qarn_mcp::store::McpStore& store, const qarn_core::Db& db,
              const qarn_mcp::store::MeetingView& meeting, const std::vector<std::string>& vocabulary) {
  std::vector<qarn_core::repo::FollowUp> open;
  if (auto listed = qarn_core::repo::FollowUpRepo(db).list_open()) {
    open = std::move(*listed);
  } else {
    qarn_log::warn(kMemoryLog, "memory: could not read the open follow-ups: {}", listed.error().message());
  }

  Memory memory;
  std::set<std::string> people_seen;
  for (const auto& speaker : meeting.speakers) {
    if (!apply::is_known_person(speaker) || !people_seen.insert(*speaker.person_id).second) continue;
    auto person = store.get_person(*speaker.person_id);
    if (!person) {
      qarn_log::warn(kMemoryLog, "memory: could not read person {}: {}", *speaker.person_id, person.error().message());
      continue;
    }
    memory.participants.push_back(participant_from(*person, meeting.id, open));
  }
  memory.owner = owner_name(db);
  memory.terms = memory_terms(vocabulary);
  return memory;
}

std::string fit(const Memory& memory, std::size_t budget) {
  Limits limits;
  std::vector<std::string> lines;
  for (;;) {
    lines = memory_lines(memory, limits);
    std::string text = fmt::format("{}", fmt::join(lines, "\n"));
    if (memory_chars(text) <= budget) return text;
    if (!lower(limits)) break;
  }
  // Still too long with nothing left to shrink: whole leading lines only.
  std::string kept;
  std::size_t used = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t add = memory_chars(lines[i]) + (i > 0 ? 1 : 0);
    if (used + add > budget) {
      if (i == 0) return std::string(qarn_support::first_chars(lines[0], budget));
      break;
    }
    if (i > 0) kept += '\n';
    kept += lines[i];
    used += add;
  }
  return kept;
}

}  // namespace qarn_agent::brain::context
