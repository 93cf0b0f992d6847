// Retrieval and the library-wide gathering of Ask.
#include "qarn_agent/brain/ask/retrieve.hpp"

#include <unordered_set>

#include "qarn_agent/brain/ask/excerpts.hpp"
#include "qarn_agent/brain/ask/follow_ups.hpp"
#include "qarn_agent/brain/ask/order.hpp"
#include "qarn_agent/brain/ask/people.hpp"
#include "qarn_agent/brain/ask/prompt.hpp"
#include "qarn_agent/brain/ask/scoped.hpp"
#include "qarn_agent/brain/ask/search.hpp"
#include "qarn_agent/brain/ask/words.hpp"
#include "qarn_core/repo/people.hpp"
#include "qarn_import/unicode.hpp"

namespace qarn_agent::brain::ask {
namespace {

using qarn_core::Result;

// The hits grouped by meeting in order of each meeting's first hit, each
// with its place in the whole list as its rank.
std::vector<MeetingHits> by_meeting(const std::vector<Hit>& hits) {
  std::vector<MeetingHits> groups;
  std::unordered_map<std::string_view, std::size_t> index;
  for (std::size_t rank = 0; rank < hits.size(); ++rank) {
    const auto [at, added] = index.emplace(hits[rank].meeting_id, groups.size());
    if (added) groups.push_back({hits[rank].meeting_id, {}});
    groups[at->second].hits.emplace_back(hits[rank].turn_id, rank);
  }
  return groups;
}

// The longest head of the list whose costs add up to at most the budget:
// the first source that does not fit ends it, even if a later one would.
void cut_to_budget(std::vector<Source>& sources, std::uint64_t budget) {
  std::uint64_t total = 0;
  std::size_t kept = 0;
  for (; kept < sources.size(); ++kept) {
    total += cost(sources[kept]);
    if (total > budget) break;
  }
  sources.resize(kept);
}

}  // namespace

Result<std::vector<Source>> global_sources(const qarn_core::Db& db, std::string_view question,
                                           const std::vector<std::string>& keywords) {
  if (keywords.empty()) return std::vector<Source>{};
  Metas metas(db);
  const auto people = QARN_TRY(qarn_core::repo::PeopleRepo(db).list());
  const auto names = people_names(people);
  const auto named = named_people(people, question);
  auto out = QARN_TRY(person_sources(db, named, metas));

  if (asks_about_follow_ups(question)) {
    std::unordered_set<std::string> named_ids;
    for (const auto& person : named) named_ids.insert(person.id);
    auto follow_ups = QARN_TRY(follow_up_sources(db, metas, keywords, named_ids, names));
    std::ranges::move(follow_ups, std::back_inserter(out));
  }

  const auto expression = fts_any(keywords);
  const auto hits = QARN_TRY(search(db, *expression, std::nullopt, kLibraryHits));
  auto excerpts = QARN_TRY(global_excerpts(db, by_meeting(hits), names, metas));
  auto summaries = QARN_TRY(summary_sources(db, keywords));
  std::ranges::move(interleave(std::move(excerpts), std::move(summaries)), std::back_inserter(out));
  return out;
}

Result<std::vector<Source>> retrieve(const qarn_core::Db& db, const AskQuery& query, const TokenBudget& sizes) {
  const std::uint64_t budget = question_budget(sizes, query.question);
  const auto words = keywords(query.question);
  const auto meeting_id = query.meeting_id ? qarn_import::uni::trim(*query.meeting_id) : std::string_view();
  std::vector<Source> sources;
  if (!meeting_id.empty()) {
    sources = QARN_TRY(scoped_sources(db, std::string(meeting_id), words, budget));
  } else {
    sources = QARN_TRY(global_sources(db, query.question, words));
  }
  cut_to_budget(sources, budget);
  number(sources);
  return sources;
}

}  // namespace qarn_agent::brain::ask
