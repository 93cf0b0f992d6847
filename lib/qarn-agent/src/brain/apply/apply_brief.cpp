#include "qarn_agent/brain/apply/apply_brief.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "qarn_agent/brain/apply/matching.hpp"
#include "qarn_agent/brain/markdown.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/repo/briefs.hpp"
#include "qarn_core/repo/facts.hpp"
#include "qarn_core/repo/people.hpp"
#include "qarn_mcp/store/store.hpp"
#include "qarn_support/text.hpp"

namespace qarn_agent::brain::apply {
namespace {

using markdown::one_line;
using qarn_mcp::store::FactInput;
using Kind = ApplyError::Kind;
using Outcome = qarn_support::Result<ApplyCounts, ApplyError>;

constexpr std::uint32_t kCountMax = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kSourceMsMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

std::unexpected<ApplyError> apply_failed(Kind kind, std::string detail) {
  return std::unexpected<ApplyError>(ApplyError(kind, std::move(detail)));
}
std::unexpected<ApplyError> store_failed(Kind kind, const qarn_core::Error& error) {
  return apply_failed(kind, fmt::format("The meeting store failed: {}.", error.message()));
}

void add_clamped(std::uint32_t& counter, std::size_t n) {
  const std::uint64_t sum = std::uint64_t{counter} + std::min<std::uint64_t>(n, kCountMax);
  counter = static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, kCountMax));
}

bool same_agent(const std::optional<std::string>& who, std::string_view agent) {
  return who && qarn_support::iequals_ascii(qarn_support::trim(*who), qarn_support::trim(agent));
}

bool written_here(const qarn_mcp::store::FactView& fact, std::string_view meeting_id, std::string_view agent) {
  return fact.meeting_id == meeting_id && fact.state == "high" && same_agent(fact.created_by, agent);
}

qarn_core::Result<std::vector<std::string>> people_with_facts_from(const qarn_core::Db& db,
                                                                   const std::string& meeting_id) {
  return db.with_conn([&](qarn_core::Conn& conn) {
    return conn.query_all(
        "SELECT DISTINCT person_id FROM person_facts WHERE meeting_id = ?1 AND state = 'high' ORDER BY person_id",
        {meeting_id}, [](const qarn_core::Row& row) { return row.text(0); });
  });
}

std::set<std::string> withdrawn_by_others(const std::vector<qarn_core::repo::PersonFact>& facts,
                                          std::string_view agent) {
  std::set<std::string> texts;
  for (const auto& f : facts)
    if (f.state.kind() == qarn_core::repo::FactState::Retracted && !same_agent(f.retracted_by, agent))
      texts.insert(normalize_text(f.text));
  return texts;
}

// Ties each people note to a known person where it can; a note that stays
// unnamed keeps its speaker label and no name. Gives one person id per note.
std::vector<std::optional<std::string>> resolve_people(schema::Brief& brief,
                                                       const std::vector<qarn_mcp::store::SpeakerView>& speakers,
                                                       ApplyCounts& counts) {
  std::vector<std::optional<std::string>> ids;
  for (auto& note : brief.people) {
    note.named = false;
    const qarn_mcp::store::SpeakerView* found = nullptr;
    if (note.speaker_key) found = speaker_named(speakers, *note.speaker_key);
    if (!found && note.name) found = speaker_named(speakers, *note.name);
    const bool has_fact = !qarn_support::trim(note.fact).empty();
    if (found && is_known_person(*found)) {
      if (!has_fact) {
        ids.emplace_back();
        continue;
      }
      note.named = true;
      note.name = found->name;
      ids.push_back(found->person_id);
      continue;
    }
    if (!note.speaker_key || qarn_support::trim(*note.speaker_key).empty())
      note.speaker_key = found ? std::optional<std::string>(found->label) : std::nullopt;
    note.name.reset();
    ids.emplace_back();
    if (has_fact) add_clamped(counts.facts_unnamed, 1);
  }
  return ids;
}

using NewFacts = std::map<std::string, std::vector<std::pair<std::string, FactInput>>>;

NewFacts new_facts(const schema::Brief& brief, const std::vector<std::optional<std::string>>& ids,
                   const std::string& meeting_id) {
  NewFacts facts;
  for (std::size_t i = 0; i < brief.people.size(); ++i) {
    if (!ids[i]) continue;
    const auto& note = brief.people[i];
    std::string text = one_line(note.fact);
    std::string key = normalize_text(text);
    auto& list = facts[*ids[i]];
    if (key.empty() || std::ranges::any_of(list, [&](const auto& p) { return p.first == key; })) continue;
    const auto source_ms = static_cast<std::int64_t>(std::min(note.at_ms.value_or(0), kSourceMsMax));
    list.emplace_back(key, FactInput{.text = std::move(text), .meeting_id = meeting_id, .state = "high",
                                     .source_ms = source_ms});
  }
  return facts;
}

qarn_support::Result<void, ApplyError> update_people(const qarn_mcp::store::McpStore& store, const qarn_core::Db& db,
                                                     const std::string& meeting_id, std::string_view agent,
                                                     bool repeat, NewFacts facts, ApplyCounts& counts) {
  std::vector<std::string> visit;
  for (const auto& [id, list] : facts) visit.push_back(id);
  if (repeat) {
    auto earlier = people_with_facts_from(db, meeting_id);
    if (!earlier) return store_failed(Kind::People, earlier.error());
    for (auto& id : *earlier)
      if (std::ranges::find(visit, id) == visit.end()) visit.push_back(std::move(id));
  }
  for (const auto& person_id : visit) {
    auto person = store.get_person(person_id);
    if (!person) {
      if (person.error().kind() == qarn_mcp::store::StoreError::Kind::NotFound) continue;
      return apply_failed(Kind::People, person.error().message());
    }
    std::vector<std::pair<std::string, FactInput>> pairs;
    if (auto it = facts.find(person_id); it != facts.end()) pairs = std::move(it->second);
    std::set<std::string> keys;
    for (const auto& p : pairs) keys.insert(p.first);

    std::vector<std::string> withdraw;
    std::set<std::string> known;
    for (const auto& f : person->facts) {
      const std::string text = normalize_text(f.text);
      if (repeat && written_here(f, meeting_id, agent) && !keys.contains(text)) {
        withdraw.push_back(f.id);
        continue;
      }
      known.insert(text);
    }
    auto all = qarn_core::repo::FactRepo(db).for_person(person_id, true);
    if (!all) return store_failed(Kind::People, all.error());
    known.merge(withdrawn_by_others(*all, agent));

    std::vector<FactInput> additions;
    for (auto& p : pairs)
      if (!known.contains(p.first)) additions.push_back(std::move(p.second));
    if (additions.empty() && withdraw.empty()) continue;
    const std::size_t added = additions.size();
    const std::size_t retracted = withdraw.size();
    auto updated = store.update_person(agent, {.person_id = person_id, .add_facts = std::move(additions),
                                               .retract_fact_ids = std::move(withdraw)});
    if (!updated) return apply_failed(Kind::People, updated.error().message());
    add_clamped(counts.facts_added, added);
    add_clamped(counts.facts_retracted, retracted);
  }
  return {};
}

qarn_support::Result<void, ApplyError> file_follow_ups(const qarn_mcp::store::McpStore& store,
                                                       const qarn_core::Db& db,
                                                       const qarn_mcp::store::MeetingView& meeting,
                                                       std::string_view agent, bool repeat,
                                                       const schema::Brief& brief, ApplyCounts& counts) {
  auto owner = qarn_core::repo::PeopleRepo(db).owner();
  if (!owner) return store_failed(Kind::FollowUps, owner.error());
  std::optional<OwnPerson> own;
  if (*owner) own = OwnPerson{(*owner)->id, (*owner)->name};

  std::set<std::string> filed;
  std::vector<std::string> compare;
  for (const auto& f : meeting.follow_ups) {
    filed.insert(normalize_text(f.text));
    filed.insert(normalize_text(strip_due(f.text)));
    compare.push_back(normalize_text(strip_due(f.text)));
  }

  std::vector<qarn_mcp::store::followups::FollowUpItem> items;
  for (const auto& item : brief.action_items) {
    const std::string t = one_line(item.text);
    const std::string a = normalize_text(t);
    if (a.empty()) continue;
    std::string d = with_due(t, item.due);
    const std::string b = normalize_text(d);
    const bool similar =
        repeat && std::ranges::any_of(compare, [&](const std::string& c) { return similar_words(c, a) >= 0.6; });
    if (similar || filed.contains(a) || filed.contains(b)) {
      add_clamped(counts.follow_ups_already_filed, 1);
      continue;
    }
    filed.insert(a);
    filed.insert(b);
    qarn_mcp::store::followups::NewItem added{.text = std::move(d)};
    if (item.owner) added.owner = owner_for(meeting.speakers, own, *item.owner);
    if (item.at_ms && *item.at_ms <= kSourceMsMax) added.source_ms = static_cast<std::int64_t>(*item.at_ms);
    items.emplace_back(std::move(added));
  }
  if (items.empty()) return {};
  auto ids = store.add_follow_ups(agent, meeting.id, items);
  if (!ids) return apply_failed(Kind::FollowUps, ids.error().message());
  add_clamped(counts.follow_ups_added, ids->size());
  return {};
}

}  // namespace

ApplyError::ApplyError(Kind kind, std::string detail) : kind_(kind) {
  switch (kind) {
    case Kind::Summary:
      message_ = fmt::format("The summary could not be saved. {}", detail);
      break;
    case Kind::Brief:
      message_ = fmt::format("The summary was saved, but its structured brief could not be stored. {}", detail);
      break;
    case Kind::People:
      message_ = fmt::format("The summary was saved, but the people facts could not be updated. {}", detail);
      break;
    case Kind::FollowUps:
      message_ = fmt::format("The summary was saved, but its follow-ups could not be filed. {}", detail);
      break;
  }
}

Outcome apply_brief(const qarn_mcp::store::McpStore& store, const qarn_core::Db& db,
                    const qarn_mcp::store::MeetingView& meeting, std::string_view agent, std::string_view model,
                    schema::Brief brief, const schema::Brief* previous) {
  ApplyCounts counts;
  auto row = qarn_core::repo::BriefRepo(db).get(meeting.id);
  if (!row) return store_failed(Kind::Summary, row.error());
  const bool repeat = (meeting.summary && same_agent(meeting.summary->written_by, agent)) || previous != nullptr ||
                      (*row && (*row)->body.has_value());

  const auto person_ids = resolve_people(brief, meeting.speakers, counts);

  const std::optional<std::string> previous_title =
      previous ? std::optional<std::string>(previous->title) : std::nullopt;
  qarn_mcp::store::SummaryInput summary{.meeting_id = meeting.id,
                                        .title = summary_title(meeting.title, brief.title, repeat, previous_title),
                                        .format_label = one_line(brief.format),
                                        .summary_markdown = markdown::render_markdown(brief),
                                        .topics = brief.topics};
  if (auto written = store.write_summary(agent, summary); !written)
    return apply_failed(Kind::Summary, written.error().message());

  const std::string body = schema::to_json_text(brief);
  if (auto stored = qarn_core::repo::BriefRepo(db).upsert_body(meeting.id, body, std::string(model),
                                                               std::string(agent));
      !stored)
    return store_failed(Kind::Brief, stored.error());

  if (auto people = update_people(store, db, meeting.id, agent, repeat, new_facts(brief, person_ids, meeting.id),
                                  counts);
      !people)
    return std::unexpected(people.error());
  if (auto filed = file_follow_ups(store, db, meeting, agent, repeat, brief, counts); !filed)
    return std::unexpected(filed.error());
  return counts;
}

}  // namespace qarn_agent::brain::apply
