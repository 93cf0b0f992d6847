// The search's hits meeting by meeting: every meeting that holds them with
// how many of its turns do, ranked in one pass over the index (the first
// page's passages read from the same pass), and a page of named meetings'
// hits in the order they were said, read through their own turns. All build
// their match the way `TranscriptRepo::search` does and ask the index it
// names, so they find what it finds.
#include <fmt/core.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "qarn_core/repo/transcript.hpp"
#include "search_key_ranges.hpp"

namespace qarn_core::repo {
namespace {

// Meeting ids as keys, looked up by the view of a row's text.
struct IdHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
};
using MeetingIndex = std::unordered_map<std::string, std::ptrdiff_t, IdHash, std::equal_to<>>;
constexpr std::ptrdiff_t kRefused = -1;

// A hit of one meeting with what orders it among the meeting's others.
struct TurnHit {
  std::int64_t row = 0;
  std::string turn_id;  // empty for a turn kept aside from an import
  std::optional<std::int64_t> start_ms;  // none when the turn is gone since the index was written
};

// The turns of a meeting in one of the two tables the index covers, and the
// base its rows are keyed above.
struct TurnTable {
  std::string_view name;
  std::int64_t base;
  std::string_view id;  // the turn id the index holds
};
constexpr TurnTable kTurnTables[] = {{"turns", kTurnSearchRowidBase, "t.id"},
                                     {"imported_turns", kImportedSearchRowidBase, "NULL"}};

// The keys of the index rows of a meeting's turns, by which those rows are
// found (TranscriptRepo::replace_in), as ranges of the index's rowids, each
// with the meeting it belongs to.
struct KeyRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::size_t meeting = 0;
};

// A meeting's turns are written together, so their rowids nearly always run
// without a gap and one range holds exactly its keys. A meeting with a turn
// whose row is not under its key (the key was taken, or another program
// wrote the index) is told apart: its rows are found by their meeting
// instead. The cost follows the meeting's turns.
class MeetingKeys {
 public:
  static Result<MeetingKeys> open(Conn& conn, const TurnTable& table) {
    return MeetingKeys{
        QARN_TRY(conn.prepare(fmt::format("SELECT min(rowid), max(rowid), count(*) FROM {} WHERE meeting_id = ?1",
                                          table.name))),
        QARN_TRY(conn.prepare(fmt::format("SELECT count(*) FROM {1} t CROSS JOIN {0} f ON f.rowid = t.rowid + {2} "
                                          "WHERE t.meeting_id = ?1 AND f.meeting_id = ?1 AND f.turn_id IS {3}",
                                          kSearchIndex, table.name, table.base, table.id))),
        QARN_TRY(conn.prepare(fmt::format("SELECT rowid FROM {} WHERE meeting_id = ?1 ORDER BY rowid", table.name))),
        table.base};
  }

  // False when a turn's row is not under its key: nothing is added then.
  Result<bool> add(const std::string& meeting_id, std::size_t meeting, std::vector<KeyRange>& out) {
    QARN_CHECK(span_.bind({meeting_id}));
    QARN_CHECK(span_.step());
    const auto first = span_.row().int64(0), last = span_.row().int64(1), count = span_.row().int64(2);
    QARN_CHECK(span_.reset());
    if (count == 0) return true;
    QARN_CHECK(keyed_.bind({meeting_id}));
    QARN_CHECK(keyed_.step());
    const bool keyed = keyed_.row().int64(0) == count;
    QARN_CHECK(keyed_.reset());
    if (!keyed) return false;
    if (last - first + 1 == count) {
      out.push_back({first + base_, last + base_, meeting});
      return true;
    }
    QARN_CHECK(keys_.bind({meeting_id}));
    while (QARN_TRY(keys_.step())) {
      const std::int64_t key = keys_.row().int64(0) + base_;
      if (!out.empty() && out.back().meeting == meeting && out.back().last + 1 == key)
        out.back().last = key;
      else
        out.push_back({key, key, meeting});
    }
    QARN_CHECK(keys_.reset());
    return true;
  }

 private:
  MeetingKeys(Stmt span, Stmt keyed, Stmt keys, std::int64_t base)
      : span_(std::move(span)), keyed_(std::move(keyed)), keys_(std::move(keys)), base_(base) {}

  Stmt span_;
  Stmt keyed_;
  Stmt keys_;
  std::int64_t base_;
};

// The matching rows under the keys, handed to the meetings they belong to,
// read in one pass over the index between the first key and the last: a
// walk along the words' lists of rows, which reads no row itself.
Result<void> hits_under_keys(Conn& conn, std::string_view expr, std::vector<KeyRange>& keys,
                             std::vector<std::vector<TurnHit>>& found) {
  if (keys.empty()) return {};
  std::ranges::sort(keys, {}, &KeyRange::first);
  const auto sql = fmt::format("SELECT rowid FROM {0} WHERE {0} MATCH ?1 AND rowid BETWEEN ?2 AND ?3", kSearchIndex);
  return conn.each(sql, {expr, keys.front().first, keys.back().last}, [&](const Row& row) {
    const std::int64_t key = row.int64(0);
    auto after = std::ranges::upper_bound(keys, key, {}, &KeyRange::first);
    if (after == keys.begin()) return;
    const KeyRange& range = *std::prev(after);
    if (key <= range.last) found[range.meeting].push_back({key, {}, {}});
  });
}

// Each row's turn, by its key: its id and where it starts. Prepared once
// for the whole page, as a page reads the turns of many meetings.
class TurnsByKey {
 public:
  static Result<TurnsByKey> open(Conn& conn) {
    return TurnsByKey{QARN_TRY(conn.prepare("SELECT id, start_ms FROM turns WHERE rowid = ?1")),
                      QARN_TRY(conn.prepare("SELECT start_ms FROM imported_turns WHERE rowid = ?1"))};
  }

  Result<void> read(std::vector<TurnHit>& hits) {
    for (auto& hit : hits) {
      const bool aside = hit.row >= kImportedSearchRowidBase;
      Stmt& lookup = aside ? imported_ : turn_;
      QARN_CHECK(lookup.bind({hit.row - (aside ? kImportedSearchRowidBase : kTurnSearchRowidBase)}));
      if (QARN_TRY(lookup.step())) {
        const Row row = lookup.row();
        if (aside) {
          hit.start_ms = row.int64(0);
        } else {
          hit.turn_id = row.text(0);
          hit.start_ms = row.int64(1);
        }
      }
      QARN_CHECK(lookup.reset());
    }
    return {};
  }

 private:
  TurnsByKey(Stmt turn, Stmt imported) : turn_(std::move(turn)), imported_(std::move(imported)) {}

  Stmt turn_;
  Stmt imported_;
};

// The matching rows of one meeting by the meeting the index names, which
// reads every hit of the library: for a meeting whose rows are not all
// under their turns' keys. A row of a turn kept aside from an import has no
// turn id: its start is that turn's.
Result<void> scan_meeting_hits(Conn& conn, std::string_view expr, const std::string& meeting_id,
                               std::vector<TurnHit>& out) {
  const auto sql = fmt::format(
      "SELECT rowid, turn_id, coalesce("
      " (SELECT start_ms FROM turns WHERE id = {0}.turn_id),"
      " (SELECT start_ms FROM imported_turns WHERE {0}.turn_id IS NULL AND rowid = {0}.rowid - {1})) "
      "FROM {0} WHERE {0} MATCH ?1 AND meeting_id = ?2",
      kSearchIndex, kImportedSearchRowidBase);
  return conn.each(sql, {expr, meeting_id},
                   [&](const Row& row) { out.push_back({row.int64(0), row.text(1), row.opt_int64(2)}); });
}

// Each row's turn as the index names it: for rows found by their meeting,
// which may lie under no key. Prepared once for the whole page.
class TurnsByIndexRow {
 public:
  static Result<TurnsByIndexRow> open(Conn& conn) {
    return TurnsByIndexRow{QARN_TRY(conn.prepare(fmt::format(
        "SELECT turn_id, coalesce("
        " (SELECT start_ms FROM turns WHERE id = {0}.turn_id),"
        " (SELECT start_ms FROM imported_turns WHERE {0}.turn_id IS NULL AND rowid = {0}.rowid - {1})) "
        "FROM {0} WHERE rowid = ?1",
        kSearchIndex, kImportedSearchRowidBase)))};
  }

  Result<void> read(std::vector<TurnHit>& hits) {
    for (auto& hit : hits) {
      QARN_CHECK(named_.bind({hit.row}));
      if (QARN_TRY(named_.step())) {
        hit.turn_id = named_.row().text(0);
        hit.start_ms = named_.row().opt_int64(1);
      }
      QARN_CHECK(named_.reset());
    }
    return {};
  }

 private:
  explicit TurnsByIndexRow(Stmt named) : named_(std::move(named)) {}

  Stmt named_;
};

// Of each meeting's hits, with their turns read, those from `offset` to
// `offset + limit` in the order they were said, with their excerpts; a
// meeting without hits is left out.
Result<std::vector<MeetingSaidHits>> said_pages(Conn& conn, std::string_view expr,
                                                const std::vector<std::string>& meetings,
                                                std::vector<std::vector<TurnHit>>& found, std::uint32_t offset,
                                                std::uint32_t limit, const std::vector<std::int64_t>& every_hit = {}) {
  std::vector<MeetingSaidHits> out;
  std::vector<std::int64_t> chosen;
  for (std::size_t m = 0; m < meetings.size(); ++m) {
    auto& hits = found[m];
    if (hits.empty()) continue;
    // A turn gone since the index was written comes after the others.
    std::ranges::sort(hits, [](const TurnHit& a, const TurnHit& b) {
      return std::tuple(!a.start_ms, a.start_ms, std::string_view(a.turn_id), a.row) <
             std::tuple(!b.start_ms, b.start_ms, std::string_view(b.turn_id), b.row);
    });
    MeetingSaidHits said{meetings[m], hits.size(), {}};
    const std::size_t end = std::min<std::size_t>(hits.size(), std::size_t{offset} + limit);
    for (std::size_t i = offset; i < end; ++i) {
      said.hits.push_back({{meetings[m], hits[i].turn_id, {}}, hits[i].start_ms});
      chosen.push_back(hits[i].row);
    }
    out.push_back(std::move(said));
  }
  // The excerpts come last, for the whole page at once.
  auto excerpts = QARN_TRY(TranscriptRepo::excerpts_in(conn, expr, chosen, every_hit));
  auto row = chosen.begin();
  for (auto& meeting : out)
    for (auto& said : meeting.hits)
      if (auto excerpt = excerpts.find(*row++); excerpt != excerpts.end())
        said.hit.snippet = std::move(excerpt->second.snippet);
  return out;
}

}  // namespace

Result<std::vector<MeetingRanks>> TranscriptRepo::ranked_meetings_in(Conn& conn, std::string_view expr,
                                                                      const std::function<bool(std::string_view)>& keep,
                                                                      std::vector<std::int64_t>* every_hit) {
  std::vector<MeetingRanks> meetings;
  if (expr.empty()) return meetings;
  MeetingIndex index;
  auto meeting_named = [&](std::string_view id) {
    auto found = index.find(id);
    if (found == index.end()) {
      const bool kept = !keep || keep(id);
      found = index.emplace(std::string(id), kept ? static_cast<std::ptrdiff_t>(meetings.size()) : kRefused).first;
      if (kept) meetings.push_back({std::string(id), 0, {}});
    }
    return found->second;
  };
  // A hit's meeting comes from the run of keys it falls in, asked once a
  // run; reading it from the hit's own row would cost as much again as the
  // ranking. Only a row in no run is read.
  auto runs = QARN_TRY(SearchKeyRuns::open(conn));
  std::optional<std::int64_t> last_run;  // the first key of the run of the hit before
  std::ptrdiff_t last_at = kRefused;
  auto stored = QARN_TRY(conn.prepare(fmt::format("SELECT meeting_id FROM {} WHERE rowid = ?1", kSearchIndex)));
  const auto sql = fmt::format("SELECT rowid, hit_rank({0}) FROM {0} WHERE {0} MATCH ?1", kSearchIndex);
  QARN_CHECK(conn.each(sql, {expr}, [&](const Row& row) -> Result<void> {
    const std::int64_t key = row.int64(0);
    if (every_hit) every_hit->push_back(key);
    std::ptrdiff_t at = kRefused;
    if (const auto run = QARN_TRY(runs.run_of(key))) {
      if (run->first != last_run) last_at = meeting_named(run->meeting);
      last_run = run->first;
      at = last_at;
    } else {
      QARN_CHECK(stored.bind({key}));
      if (QARN_TRY(stored.step())) at = meeting_named(stored.row().text_view(0));
      QARN_CHECK(stored.reset());
    }
    if (at == kRefused) return {};
    auto& meeting = meetings[static_cast<std::size_t>(at)];
    const double rank = row.real(1);
    if (meeting.rows.empty() || rank < meeting.best) meeting.best = rank;
    meeting.rows.push_back({key, rank});
    return {};
  }));
  std::ranges::sort(meetings, [](const MeetingRanks& a, const MeetingRanks& b) {
    return std::tie(a.best, a.meeting_id) < std::tie(b.best, b.meeting_id);
  });
  return meetings;
}

Result<std::unordered_map<std::int64_t, SearchHit>> TranscriptRepo::excerpts_in(
    Conn& conn, std::string_view expr, std::vector<std::int64_t> rows, const std::vector<std::int64_t>& every_hit) {
  std::unordered_map<std::int64_t, SearchHit> out;
  if (rows.empty() || expr.empty()) return out;
  std::ranges::sort(rows);
  // The unary plus keeps the list out of the index's hands, which would
  // start the match over for each row.
  auto walk = QARN_TRY(conn.prepare(fmt::format(
      "SELECT rowid, meeting_id, turn_id, hit_window({0}, 2, 12, ?1) FROM {0} WHERE {0} MATCH ?1 "
      "AND rowid BETWEEN ?2 AND ?3 AND +rowid IN (SELECT value FROM json_each(?4))",
      kSearchIndex)));
  // Stepping over a hit costs far less than starting the match again, so
  // only a long run of others between two rows is worth a new start.
  constexpr std::ptrdiff_t kHitsWorthARestart = 256;
  auto hits_between = [&](std::int64_t a, std::int64_t b) {
    return std::ranges::lower_bound(every_hit, b) - std::ranges::upper_bound(every_hit, a);
  };
  for (std::size_t first = 0; first < rows.size();) {
    std::size_t last = first;
    while (last + 1 < rows.size() && (every_hit.empty() || hits_between(rows[last], rows[last + 1]) < kHitsWorthARestart))
      ++last;
    std::string chosen = "[";
    for (std::size_t i = first; i <= last; ++i) chosen += (i > first ? "," : "") + std::to_string(rows[i]);
    chosen += "]";
    QARN_CHECK(walk.bind({expr, rows[first], rows[last], chosen}));
    while (QARN_TRY(walk.step())) {
      const Row row = walk.row();
      out.emplace(row.int64(0), SearchHit{row.text(1), row.text(2), row.text(3)});
    }
    QARN_CHECK(walk.reset());
    first = last + 1;
  }
  return out;
}

Result<std::vector<MeetingHitCount>> TranscriptRepo::hit_counts(std::string_view query) const {
  const auto expr = fts_query(query);
  auto ranked = QARN_TRY(db_.with_conn([&](Conn& conn) { return ranked_meetings_in(conn, expr); }));
  std::vector<MeetingHitCount> counts;
  counts.reserve(ranked.size());
  for (auto& meeting : ranked) counts.push_back({std::move(meeting.meeting_id), meeting.rows.size()});
  return counts;
}

Result<std::vector<MeetingSaidHits>> TranscriptRepo::hits_in(std::string_view query,
                                                             const std::vector<std::string>& meeting_ids,
                                                             std::uint32_t offset, std::uint32_t limit) const {
  const auto expr = fts_query(query);
  if (expr.empty() || meeting_ids.empty()) return std::vector<MeetingSaidHits>{};
  return db_.with_conn([&](Conn& conn) -> Result<std::vector<MeetingSaidHits>> {
    std::vector<std::string> meetings;
    for (const auto& id : meeting_ids)
      if (std::ranges::find(meetings, id) == meetings.end()) meetings.push_back(id);
    MeetingKeys turns = QARN_TRY(MeetingKeys::open(conn, kTurnTables[0]));
    MeetingKeys imported = QARN_TRY(MeetingKeys::open(conn, kTurnTables[1]));
    std::vector<KeyRange> keys;
    std::vector<std::vector<TurnHit>> found(meetings.size());
    std::vector<bool> scanned(meetings.size());
    for (std::size_t m = 0; m < meetings.size(); ++m) {
      const std::size_t kept = keys.size();
      if (QARN_TRY(turns.add(meetings[m], m, keys)) && QARN_TRY(imported.add(meetings[m], m, keys))) continue;
      keys.resize(kept);
      scanned[m] = true;
      QARN_CHECK(scan_meeting_hits(conn, expr, meetings[m], found[m]));
    }
    QARN_CHECK(hits_under_keys(conn, expr, keys, found));
    // Rows found under keys still need their turns; those found by a scan
    // came with theirs.
    TurnsByKey turns_of = QARN_TRY(TurnsByKey::open(conn));
    for (std::size_t m = 0; m < meetings.size(); ++m)
      if (!scanned[m]) QARN_CHECK(turns_of.read(found[m]));
    return said_pages(conn, expr, meetings, found, offset, limit);
  });
}

Result<RankedSearch> TranscriptRepo::first_page(std::string_view query, std::size_t meetings,
                                                std::uint32_t limit) const {
  const auto expr = fts_query(query);
  return db_.with_conn([&](Conn& conn) -> Result<RankedSearch> {
    std::vector<std::int64_t> every_hit;
    auto ranked = QARN_TRY(ranked_meetings_in(conn, expr, {}, &every_hit));
    RankedSearch search;
    search.counts.reserve(ranked.size());
    std::vector<std::string> shown;
    std::vector<std::vector<TurnHit>> found;
    TurnsByIndexRow turns_of = QARN_TRY(TurnsByIndexRow::open(conn));
    for (auto& meeting : ranked) {
      if (shown.size() < meetings) {
        shown.push_back(meeting.meeting_id);
        auto& hits = found.emplace_back();
        for (const auto& hit : meeting.rows) hits.push_back({hit.row, {}, {}});
        QARN_CHECK(turns_of.read(hits));
      }
      search.counts.push_back({std::move(meeting.meeting_id), meeting.rows.size()});
    }
    search.said = QARN_TRY(said_pages(conn, expr, shown, found, 0, limit, every_hit));
    return search;
  });
}

}  // namespace qarn_core::repo
