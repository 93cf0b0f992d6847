// The meeting search: meetings whose title (else summary) holds every word of
// the query, then turns of the transcripts from the full-text index, each
// with where it starts, who said it and how many turns of its meeting hold
// the words. When both kinds are asked for, meeting hits take at most half
// of the limit, so transcript hits are never crowded out; transcript hits
// are shared out between the meetings, so one meeting never crowds out the
// others.
#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <tuple>

#include "qarn_core/repo/transcript.hpp"
#include "qarn_mcp/store/speaker_names.hpp"
#include "qarn_mcp/store/store.hpp"
#include "qarn_mcp/store/title_summary_search.hpp"
#include "qarn_mcp/time.hpp"

namespace qarn_mcp::store {
namespace {

using qarn_core::Conn;
using qarn_core::Row;
using qarn_core::repo::SearchHit;
namespace terms = meetings;

// A transcript hit with how many turns of its meeting hold one.
struct CountedHit {
  SearchHit hit;
  std::uint64_t meeting_turns = 0;
  std::int64_t index_row = 0;  // where a turn kept aside from an import is found
};

// The meetings a transcript search may draw on: those of the scope when
// there is one (a JSON array of ids, else NULL) and the page's meeting.
class SearchedMeetings {
 public:
  static qarn_core::Result<SearchedMeetings> of(Conn& conn, const std::optional<std::string>& scope,
                                               const TranscriptPage& page) {
    SearchedMeetings searched{page.meeting_id};
    if (scope) {
      searched.scoped_ = true;
      QARN_CHECK(conn.each("SELECT value FROM json_each(?1)", {*scope},
                           [&](const Row& row) { searched.scope_.insert(row.text(0)); }));
    }
    return searched;
  }

  bool holds(std::string_view meeting_id) const {
    if (only_ && meeting_id != *only_) return false;
    return !scoped_ || scope_.contains(meeting_id);
  }

 private:
  explicit SearchedMeetings(std::optional<std::string> only) : only_(std::move(only)) {}

  std::optional<std::string> only_;
  bool scoped_ = false;
  std::set<std::string, std::less<>> scope_;
};

// A meeting's hits best first, (rank, row); sorted only once a second
// one is asked for, as most searches take the best of each alone.
class MeetingPlaces {
 public:
  explicit MeetingPlaces(qarn_core::repo::MeetingRanks& meeting) : meeting_(&meeting) {}

  std::size_t size() const { return meeting_->rows.size(); }
  const qarn_core::repo::RankedRow& at(std::size_t place) {
    auto& rows = meeting_->rows;
    if (place == 0 && !sorted_) return *std::ranges::min_element(rows, by_rank);
    if (!sorted_) std::ranges::sort(rows, by_rank);
    sorted_ = true;
    return rows[place];
  }

 private:
  static bool by_rank(const qarn_core::repo::RankedRow& a, const qarn_core::repo::RankedRow& b) {
    return std::tie(a.rank, a.row) < std::tie(b.rank, b.row);
  }

  qarn_core::repo::MeetingRanks* meeting_;
  bool sorted_ = false;
};

struct ChosenRow {
  qarn_core::repo::RankedRow hit;
  std::uint64_t meeting_turns = 0;
};

// At most `limit` transcript hits from the page's offset, within the scope
// when there is one (else NULL) and the page's meeting, taken a meeting at a
// time: the best hit of every meeting before the second of any, the meetings
// by their best hit. So a meeting that says the words in hundreds of turns
// leaves room for the others. The hits chosen come in rank order. The index
// is read once, ranking each hit as it reads it; the hits chosen are read
// again for their excerpts, together.
qarn_core::Result<std::vector<CountedHit>> spread_transcript_search(Conn& conn, std::string_view query,
                                                                    const std::optional<std::string>& scope,
                                                                    const TranscriptPage& page, std::uint32_t limit) {
  const auto searched = QARN_TRY(SearchedMeetings::of(conn, scope, page));
  std::vector<std::int64_t> every_hit;
  auto meetings = QARN_TRY(qarn_core::repo::TranscriptRepo::ranked_meetings_in(
      conn, query, [&](std::string_view meeting_id) { return searched.holds(meeting_id); }, &every_hit));
  std::vector<MeetingPlaces> places(meetings.begin(), meetings.end());
  // The meetings that hold a hit at the place being dealt, best first.
  std::vector<std::size_t> dealt(places.size());
  for (std::size_t m = 0; m < dealt.size(); ++m) dealt[m] = m;
  std::uint64_t skip = page.offset;
  std::vector<ChosenRow> chosen;
  for (std::size_t place = 0; !dealt.empty() && chosen.size() < limit; ++place) {
    if (skip >= dealt.size()) {
      skip -= dealt.size();
    } else {
      for (std::size_t i = static_cast<std::size_t>(skip); i < dealt.size() && chosen.size() < limit; ++i)
        chosen.push_back({places[dealt[i]].at(place), places[dealt[i]].size()});
      skip = 0;
    }
    std::erase_if(dealt, [&](std::size_t m) { return places[m].size() <= place + 1; });
  }
  std::ranges::sort(chosen, [](const ChosenRow& a, const ChosenRow& b) {
    return std::tie(a.hit.rank, a.hit.row) < std::tie(b.hit.rank, b.hit.row);
  });

  std::vector<std::int64_t> rows;
  rows.reserve(chosen.size());
  for (const auto& [hit, meeting_turns] : chosen) rows.push_back(hit.row);
  auto excerpts = QARN_TRY(qarn_core::repo::TranscriptRepo::excerpts_in(conn, query, std::move(rows), every_hit));
  std::vector<CountedHit> found;
  found.reserve(chosen.size());
  for (const auto& [hit, meeting_turns] : chosen)
    if (auto excerpt = excerpts.find(hit.row); excerpt != excerpts.end())
      found.push_back({std::move(excerpt->second), meeting_turns, hit.row});
  return found;
}

struct TurnStart {
  std::int64_t start_ms = 0;
  std::optional<std::string> speaker_key;
  std::optional<std::string> imported_speaker;  // the label a turn kept aside from an import gave
};

std::string bolded_snippet(std::string_view snippet) {
  std::string out;
  for (char c : snippet) {
    if (c == qarn_core::repo::kMatchStart || c == qarn_core::repo::kMatchEnd) {
      out += "**";
    } else {
      out += c;
    }
  }
  return out;
}

// The speakers of one meeting by key: display name and speaker state. The
// meeting's ordinals, a read of every word it holds, are read only when a
// hit's speaker is named by its number.
class SpeakerNames {
 public:
  SpeakerNames(std::string meeting_id, SpeakerRows rows, qarn_core::repo::SpeakerLabels imported)
      : meeting_id_(std::move(meeting_id)), rows_(std::move(rows)), imported_(std::move(imported)) {}

  // Speaker and speaker state of a turn's key; a key the meeting has no row
  // for gets its label and no state.
  Result<void> describe(const CoreStore& store, const PeopleMap& people, SearchItem& hit, const std::string& key) {
    const auto at = rows_.find(key);
    const auto* row = at == rows_.end() ? nullptr : &at->second;
    if (row) hit.speaker_state = std::string(qarn_core::repo::to_text(row->state));
    if (const auto* person = named_person(row, people)) {
      hit.speaker = person->name;
      return {};
    }
    if (!ordinals_ && labelled_by_ordinal(key, imported_))
      ordinals_ = QARN_TRY(qarn_core::naming::views::speaker_ordinals_for(*store.db(), meeting_id_));
    static const qarn_core::naming::views::SpeakerOrdinals kNone;
    hit.speaker = speaker_label(key, ordinals_ ? *ordinals_ : kNone, imported_);
    return {};
  }

 private:
  std::string meeting_id_;
  SpeakerRows rows_;
  qarn_core::repo::SpeakerLabels imported_;
  std::optional<qarn_core::naming::views::SpeakerOrdinals> ordinals_;
};

// Where each hit's turn starts and who said it, the turns read with two
// statements prepared once for all the hits; none for a turn gone since the
// index was written.
Result<std::vector<std::optional<TurnStart>>> turn_starts(const qarn_core::Db& db, const std::vector<CountedHit>& found) {
  return db.with_conn([&](Conn& conn) -> Result<std::vector<std::optional<TurnStart>>> {
    auto imported = QARN_TRY(conn.prepare("SELECT start_ms, speaker FROM imported_turns WHERE rowid = ?1"));
    auto turn = QARN_TRY(conn.prepare("SELECT start_ms, speaker_key FROM turns WHERE id = ?1"));
    std::vector<std::optional<TurnStart>> starts;
    starts.reserve(found.size());
    for (const auto& [row, meeting_turns, index_row] : found) {
      const bool aside = row.turn_id.empty();
      auto& lookup = aside ? imported : turn;
      if (aside)
        QARN_CHECK(lookup.bind({index_row - qarn_core::repo::kImportedSearchRowidBase}));
      else
        QARN_CHECK(lookup.bind({row.turn_id}));
      auto& start = starts.emplace_back();
      if (QARN_TRY(lookup.step())) {
        const Row r = lookup.row();
        start = aside ? TurnStart{r.int64(0), std::nullopt, r.opt_text(1)} : TurnStart{r.int64(0), r.opt_text(1)};
      }
      QARN_CHECK(lookup.reset());
    }
    return starts;
  });
}

// The speakers of the hits' meetings, each meeting's rows and labels read
// together for all of them.
Result<std::map<std::string, SpeakerNames>> speaker_names(const qarn_core::Db& db,
                                                          const std::vector<std::string>& meeting_ids) {
  std::map<std::string, SpeakerRows> rows;
  for (auto& row : QARN_TRY(qarn_core::repo::SpeakerRepo(db).for_meetings(meeting_ids))) {
    std::string meeting = row.meeting_id, key = row.speaker_key;
    rows[meeting].emplace(std::move(key), std::move(row));
  }
  auto labels = QARN_TRY(qarn_core::repo::ImportRepo(db).speaker_labels_of(meeting_ids));
  std::map<std::string, SpeakerNames> names;
  for (const auto& id : meeting_ids)
    names.emplace(id, SpeakerNames(id, std::move(rows[id]), std::move(labels[id])));
  return names;
}

// Index rows as hits, the meetings and their speakers read once for all.
Result<std::vector<SearchItem>> transcript_hits(const CoreStore& store, const std::vector<CountedHit>& found) {
  std::vector<SearchItem> hits;
  if (found.empty()) return hits;
  const auto people = QARN_TRY(store.people());
  std::vector<std::string> meeting_ids;
  for (const auto& counted : found)
    if (std::ranges::find(meeting_ids, counted.hit.meeting_id) == meeting_ids.end())
      meeting_ids.push_back(counted.hit.meeting_id);
  const auto meetings = QARN_TRY(qarn_core::repo::MeetingRepo(*store.db()).get_many(meeting_ids));
  auto names = QARN_TRY(speaker_names(*store.db(), meeting_ids));
  const auto turns = QARN_TRY(turn_starts(*store.db(), found));
  for (const auto& [row, meeting_turns, index_row] : found) {
    const auto meeting = meetings.find(row.meeting_id);
    auto speakers = names.find(row.meeting_id);
    const auto& turn = turns[hits.size()];

    SearchItem hit{.meeting_id = row.meeting_id,
                   .snippet = bolded_snippet(row.snippet),
                   .match_in = "transcript",
                   .meeting_turn_hits = meeting_turns};
    if (meeting != meetings.end()) {
      hit.title = meeting->second.title;
      hit.started_at = time::iso(meeting->second.started_at);
    }
    if (turn) {
      hit.start_ms = turn->start_ms;
      if (row.turn_id.empty())
        hit.speaker = turn->imported_speaker;
      else
        QARN_CHECK(speakers->second.describe(store, people, hit, turn->speaker_key.value_or("unknown")));
    }
    hits.push_back(std::move(hit));
  }
  return hits;
}

}  // namespace

Result<std::vector<SearchItem>> CoreStore::search_meetings(std::string_view query, const MeetingFilter& filter,
                                                           MatchIn match_in, const TranscriptPage& page) const {
  return search(query, filter, match_in, page);
}

Result<std::vector<SearchItem>> CoreStore::search(std::string_view query, const MeetingFilter& filter,
                                                  MatchIn match_in, const TranscriptPage& page) const {
  std::optional<ScopeFilter> scope;
  std::optional<std::string> scope_ids;  // a JSON array of meeting ids
  if (filter.since || filter.until || filter.collection || filter.person || filter.has_open_follow_ups) {
    scope = QARN_TRY(scope_filter(filter, "search"));
    scope_ids = QARN_TRY(this->scope_ids(*scope));
  }
  if (page.meeting_id) QARN_CHECK(meeting(*page.meeting_id));  // an id that names no meeting is refused
  const std::uint32_t limit = filter.limit;
  const std::uint32_t meeting_budget = match_in.transcript ? limit / 2 : limit;
  const auto groups = terms::word_terms(query);

  std::vector<SearchItem> hits;
  if ((match_in.title || match_in.summary) && meeting_budget > 0 && !groups.empty())
    hits = QARN_TRY(terms::title_summary_hits(*db_, scope_ids, {.titles = match_in.title, .summaries = match_in.summary},
                                              groups, meeting_budget));

  if (match_in.transcript && hits.size() < limit) {
    const auto rest = static_cast<std::uint32_t>(limit - hits.size());
    std::vector<CountedHit> found;
    if (const std::string fts = qarn_core::repo::fts_query(query); !fts.empty())
      found = QARN_TRY(db_->with_conn([&](Conn& conn) { return spread_transcript_search(conn, fts, scope_ids, page, rest); }));
    auto transcript = QARN_TRY(transcript_hits(*this, found));
    std::move(transcript.begin(), transcript.end(), std::back_inserter(hits));
  }

  if (scope && scope->person_id) {
    std::map<std::string, std::optional<std::string>> matches;  // each meeting read once
    for (auto& hit : hits) {
      auto match = matches.find(hit.meeting_id);
      if (match == matches.end())
        match = matches.emplace(hit.meeting_id, QARN_TRY(person_match(*scope->person_id, hit.meeting_id))).first;
      hit.person_match = match->second;
    }
  }
  return hits;
}

}  // namespace qarn_mcp::store
