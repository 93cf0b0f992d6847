// The search's hits meeting by meeting: every meeting that holds them with
// how many of its turns do, ranked in one pass over the index, and a page of
// one meeting's hits in the order they were said, read through its own
// turns. Both build their match the way `TranscriptRepo::search` does and
// ask the index it names, so they find what it finds.
#include <fmt/core.h>

#include <algorithm>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "qarn_core/repo/transcript.hpp"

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

// Finds the index rows of one meeting's turns that match, keyed by its turns
// (TranscriptRepo::replace_in). Its turns are written together, so their
// rowids nearly always run without a gap and one range of the index holds
// exactly its rows; otherwise each turn's row is looked up. Either way the
// cost follows the meeting's turns. A meeting with a turn whose row is not
// under its key (the key was taken, or another program wrote the index) is
// told apart, and its rows are found by their meeting instead.
class KeyedHitReader {
 public:
  static Result<KeyedHitReader> open(Conn& conn, const TurnTable& table) {
    return KeyedHitReader{
        QARN_TRY(conn.prepare(fmt::format("SELECT min(rowid), max(rowid), count(*) FROM {} WHERE meeting_id = ?1",
                                          table.name))),
        QARN_TRY(conn.prepare(fmt::format("SELECT count(*) FROM {1} t CROSS JOIN {0} f ON f.rowid = t.rowid + {2} "
                                          "WHERE t.meeting_id = ?1 AND f.meeting_id = ?1 AND f.turn_id IS {3}",
                                          kSearchIndex, table.name, table.base, table.id))),
        QARN_TRY(conn.prepare(fmt::format(
            "SELECT f.rowid, {3}, t.start_ms FROM {0} f CROSS JOIN {1} t ON t.rowid = f.rowid - {2} "
            "WHERE f.{0} MATCH ?1 AND f.rowid BETWEEN ?2 AND ?3",
            kSearchIndex, table.name, table.base, table.id))),
        QARN_TRY(conn.prepare(fmt::format(
            "SELECT f.rowid, {3}, t.start_ms FROM {1} t CROSS JOIN {0} f ON f.rowid = t.rowid + {2} "
            "WHERE t.meeting_id = ?2 AND f.{0} MATCH ?1",
            kSearchIndex, table.name, table.base, table.id))),
        table.base};
  }

  // False when a turn's row is not under its key: nothing is read then.
  Result<bool> read(std::string_view expr, const std::string& meeting_id, std::vector<TurnHit>& out) {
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
    Stmt& rows = last - first + 1 == count ? range_ : each_turn_;
    if (&rows == &range_)
      QARN_CHECK(rows.bind({expr, first + base_, last + base_}));
    else
      QARN_CHECK(rows.bind({expr, meeting_id}));
    while (QARN_TRY(rows.step())) {
      const Row row = rows.row();
      out.push_back({row.int64(0), row.text(1), row.int64(2)});
    }
    QARN_CHECK(rows.reset());
    return true;
  }

 private:
  KeyedHitReader(Stmt span, Stmt keyed, Stmt range, Stmt each_turn, std::int64_t base)
      : span_(std::move(span)),
        keyed_(std::move(keyed)),
        range_(std::move(range)),
        each_turn_(std::move(each_turn)),
        base_(base) {}

  Stmt span_;
  Stmt keyed_;
  Stmt range_;
  Stmt each_turn_;
  std::int64_t base_;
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

}  // namespace

Result<std::vector<MeetingRanks>> TranscriptRepo::ranked_meetings_in(
    Conn& conn, std::string_view expr, const std::function<bool(std::string_view)>& keep) {
  std::vector<MeetingRanks> meetings;
  if (expr.empty()) return meetings;
  // The index hands its rows over in rowid order, a meeting's turns mostly
  // one after another, so the meeting of the row before is tried first.
  MeetingIndex index;
  std::string last_id;
  std::ptrdiff_t last = kRefused;
  const auto sql = fmt::format("SELECT rowid, hit_rank({0}), meeting_id FROM {0} WHERE {0} MATCH ?1", kSearchIndex);
  QARN_CHECK(conn.each(sql, {expr}, [&](const Row& row) {
    const std::string_view id = row.text_view(2);
    if (index.empty() || id != last_id) {
      auto found = index.find(id);
      if (found == index.end()) {
        const bool kept = !keep || keep(id);
        found = index.emplace(std::string(id), kept ? static_cast<std::ptrdiff_t>(meetings.size()) : kRefused).first;
        if (kept) meetings.push_back({std::string(id), 0, {}});
      }
      last_id = found->first;
      last = found->second;
    }
    if (last == kRefused) return;
    auto& meeting = meetings[static_cast<std::size_t>(last)];
    const double rank = row.real(1);
    if (meeting.rows.empty() || rank < meeting.best) meeting.best = rank;
    meeting.rows.push_back({row.int64(0), rank});
  }));
  std::ranges::sort(meetings, [](const MeetingRanks& a, const MeetingRanks& b) {
    return std::tie(a.best, a.meeting_id) < std::tie(b.best, b.meeting_id);
  });
  return meetings;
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
    KeyedHitReader turns = QARN_TRY(KeyedHitReader::open(conn, kTurnTables[0]));
    KeyedHitReader imported = QARN_TRY(KeyedHitReader::open(conn, kTurnTables[1]));
    // Only the page's rows are read again, for their excerpts.
    Stmt excerpt = QARN_TRY(conn.prepare(fmt::format(
        "SELECT hit_window({0}, 2, 12, ?1) FROM {0} WHERE {0} MATCH ?1 AND rowid = ?2", kSearchIndex)));
    std::vector<MeetingSaidHits> out;
    std::vector<TurnHit> found;
    for (const auto& meeting_id : meeting_ids) {
      if (std::ranges::any_of(out, [&](const MeetingSaidHits& done) { return done.meeting_id == meeting_id; }))
        continue;
      found.clear();
      if (!QARN_TRY(turns.read(expr, meeting_id, found)) || !QARN_TRY(imported.read(expr, meeting_id, found))) {
        found.clear();
        QARN_CHECK(scan_meeting_hits(conn, expr, meeting_id, found));
      }
      if (found.empty()) continue;
      // A turn gone since the index was written comes after the others.
      std::ranges::sort(found, [](const TurnHit& a, const TurnHit& b) {
        return std::tuple(!a.start_ms, a.start_ms, std::string_view(a.turn_id), a.row) <
               std::tuple(!b.start_ms, b.start_ms, std::string_view(b.turn_id), b.row);
      });
      MeetingSaidHits said{meeting_id, found.size(), {}};
      const std::size_t end = std::min<std::size_t>(found.size(), std::size_t{offset} + limit);
      for (std::size_t i = offset; i < end; ++i) {
        QARN_CHECK(excerpt.bind({expr, found[i].row}));
        std::string snippet;
        if (QARN_TRY(excerpt.step())) snippet = excerpt.row().text(0);
        QARN_CHECK(excerpt.reset());
        said.hits.push_back({{meeting_id, found[i].turn_id, std::move(snippet)}, found[i].start_ms});
      }
      out.push_back(std::move(said));
    }
    return out;
  });
}

}  // namespace qarn_core::repo
