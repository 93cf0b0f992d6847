#include <fmt/core.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "qarn_core/db/migrations.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/repo/transcript.hpp"
#include "test_support.hpp"

namespace qarn_core::repo {
namespace {

struct SaidTurn {
  const char* id;
  std::int64_t start_ms;
  const char* text;
};

// Said in this order, written in another: the order said is by start.
constexpr SaidTurn kLongTurns[] = {
    {"A1", 200, "rain on the roof"}, {"A2", 100, "rain first of all"}, {"A3", 300, "rain again, rain"}};
constexpr SaidTurn kDryTurn = {"A4", 400, "dry at last"};
constexpr SaidTurn kOtherTurn = {"B1", 50, "rain elsewhere"};

Result<void> insert_turn(Conn& conn, const std::string& meeting, const SaidTurn& turn) {
  QARN_CHECK(conn.execute("INSERT INTO turns (id, meeting_id, track_kind, start_ms, end_ms, text) "
                          "VALUES (?1, ?2, 'mic', ?3, ?3 + 50, ?4)",
                          {turn.id, meeting, turn.start_ms, turn.text}));
  return {};
}

Turn turn_of(const SaidTurn& said) {
  return Turn{.id = said.id, .track_kind = TrackKind::Mic, .start_ms = said.start_ms,
              .end_ms = said.start_ms + 50, .text = said.text};
}

class MeetingHitPages : public ::testing::Test {
 protected:
  void SetUp() override {
    long_ = db_.with_conn([](Conn& conn) { return testing::insert_meeting(conn); });
    other_ = db_.with_conn([](Conn& conn) { return testing::insert_meeting(conn); });
  }

  std::vector<Turn> long_turns() const {
    std::vector<Turn> turns;
    for (const auto& said : kLongTurns) turns.push_back(turn_of(said));
    turns.push_back(turn_of(kDryTurn));
    return turns;
  }

  // meeting id, count, the turn ids of the page.
  using Page = std::tuple<std::string, std::uint64_t, std::vector<std::string>>;
  std::vector<Page> pages(std::uint32_t offset, std::uint32_t limit) const {
    auto found = TranscriptRepo(db_).hits_in("rain", {long_, other_}, offset, limit);
    EXPECT_TRUE(found) << found.error().debug();
    std::vector<Page> out;
    for (const auto& meeting : found.value_or(std::vector<MeetingSaidHits>{})) {
      std::vector<std::string> turns;
      for (const auto& said : meeting.hits) {
        turns.push_back(said.hit.turn_id);
        EXPECT_NE(said.hit.snippet.find('\x02'), std::string::npos) << said.hit.turn_id;
      }
      out.emplace_back(meeting.meeting_id, meeting.turns, turns);
    }
    return out;
  }

  testing::TempDir dir_;
  Db db_ = testing::open_fresh(dir_);
  std::string long_;
  std::string other_;
};

// Keys of the library's runs that hold no row of the run's meeting: none,
// whatever wrote the rows.
Result<std::int64_t> keys_astray(Conn& conn) {
  return conn.query_int64(
          "SELECT (SELECT coalesce(sum(last_key - first_key + 1), 0) FROM search_key_ranges) - "
          "(SELECT count(*) FROM search_key_ranges r JOIN transcript_fts f "
          " ON f.rowid BETWEEN r.first_key AND r.last_key AND f.meeting_id = r.meeting_id)");
}

// A meeting whose turns held the keys the layout's turns are written under
// next, gone before they are.
Result<void> write_and_lose_a_meeting(Conn& conn, const std::string& other,
                                      const std::function<Result<void>(Conn&, const std::string&)>& lose) {
  // An unindexed turn holds the first key, so the lost meeting's keys start
  // after it and the next meeting's keys start before them.
  QARN_CHECK(insert_turn(conn, other, kOtherTurn));
  const auto lost = testing::insert_meeting(conn);
  std::vector<Turn> turns;
  for (const char* id : {"G1", "G2", "G3", "G4"})
    turns.push_back({.id = id, .track_kind = TrackKind::Mic, .start_ms = 0, .end_ms = 50, .text = "rain gone"});
  QARN_CHECK(TranscriptRepo::replace_in(conn, lost, {}, turns));
  QARN_CHECK(lose(conn, lost));
  return TranscriptRepo::replace_in(conn, other, {}, {});
}

// However the index rows lie, a meeting's hits are its own, counted and in
// the order said: written together, written among another meeting's turns,
// written by another program without keys, one of them pushed off its key
// by another meeting's row, written again, rewritten row by row as a sync
// writes them, or written under the keys of a meeting deleted before; as
// the rows were written, and as an upgrade finds them.
TEST_F(MeetingHitPages, AMeetingsHitsAreItsOwnHoweverItsRowsLie) {
  auto write_both = [&](Conn& conn) -> Result<void> {
    QARN_CHECK(TranscriptRepo::replace_in(conn, long_, {}, long_turns()));
    return TranscriptRepo::replace_in(conn, other_, {}, {turn_of(kOtherTurn)});
  };
  const std::map<std::string, std::function<Result<void>(Conn&)>> layouts = {
      {"together",
       [&](Conn& conn) -> Result<void> {
         QARN_CHECK(TranscriptRepo::replace_in(conn, long_, {}, long_turns()));
         return TranscriptRepo::replace_in(conn, other_, {}, {turn_of(kOtherTurn)});
       }},
      {"among another meeting's turns",
       [&](Conn& conn) -> Result<void> {
         QARN_CHECK(insert_turn(conn, long_, kLongTurns[0]));
         QARN_CHECK(insert_turn(conn, other_, kOtherTurn));
         QARN_CHECK(insert_turn(conn, long_, kLongTurns[1]));
         QARN_CHECK(insert_turn(conn, long_, kDryTurn));
         QARN_CHECK(insert_turn(conn, long_, kLongTurns[2]));
         QARN_CHECK(TranscriptRepo::reindex_in(conn, long_));
         return TranscriptRepo::reindex_in(conn, other_);
       }},
      {"without keys",
       [&](Conn& conn) -> Result<void> {
         for (const auto& [meeting, said] : {std::pair{long_, kLongTurns[0]}, std::pair{other_, kOtherTurn},
                                             std::pair{long_, kLongTurns[1]}, std::pair{long_, kLongTurns[2]}}) {
           QARN_CHECK(insert_turn(conn, meeting, said));
           QARN_CHECK(conn.execute("INSERT INTO transcript_fts (meeting_id, turn_id, text) VALUES (?1, ?2, ?3)",
                                   {meeting, said.id, said.text}));
         }
         return insert_turn(conn, long_, kDryTurn);
       }},
      {"off its key",
       [&](Conn& conn) -> Result<void> {
         // The other meeting's row holds the key the long meeting's second turn will want.
         const auto taken = QARN_TRY(conn.query_int64("SELECT coalesce(max(rowid), 0) + 2 FROM turns"));
         QARN_CHECK(conn.execute("INSERT INTO transcript_fts (rowid, meeting_id, turn_id, text) VALUES (?1, ?2, ?3, ?4)",
                                 {taken + kTurnSearchRowidBase, other_, kOtherTurn.id, kOtherTurn.text}));
         QARN_CHECK(TranscriptRepo::replace_in(conn, long_, {}, long_turns()));
         return insert_turn(conn, other_, kOtherTurn);
       }},
      {"written again",
       [&](Conn& conn) -> Result<void> {
         QARN_CHECK(write_both(conn));
         return TranscriptRepo::replace_in(conn, long_, {}, long_turns());
       }},
      {"rewritten row by row",
       [&](Conn& conn) -> Result<void> {
         QARN_CHECK(write_both(conn));
         QARN_CHECK(conn.execute("DELETE FROM turns WHERE meeting_id = ?1", {long_}));
         for (const auto& said : {kDryTurn, kLongTurns[2], kLongTurns[1], kLongTurns[0]})
           QARN_CHECK(insert_turn(conn, long_, said));
         return TranscriptRepo::reindex_in(conn, long_);
       }},
      {"under the keys of a meeting deleted",
       [&](Conn& conn) -> Result<void> {
         QARN_CHECK(write_and_lose_a_meeting(conn, other_, [](Conn& conn, const std::string& lost) -> Result<void> {
           QARN_CHECK(MeetingRepo::delete_in(conn, lost));
           return {};
         }));
         return write_both(conn);
       }},
      {"under the keys of a meeting whose row was deleted",
       [&](Conn& conn) -> Result<void> {
         QARN_CHECK(write_and_lose_a_meeting(conn, other_, [](Conn& conn, const std::string& lost) -> Result<void> {
           QARN_CHECK(conn.execute("DELETE FROM meetings WHERE id = ?1", {lost}));
           return {};
         }));
         return write_both(conn);
       }},
  };
  for (const auto& [written, write] : layouts) {
    for (const bool upgraded : {false, true}) {
      const std::string layout = written + (upgraded ? ", upgraded" : "");
      ASSERT_TRUE(db_.with_tx([&](Conn& conn) -> Result<void> {
        // Migration 23 made the runs of keys from the rows it found.
        if (upgraded) return conn.exec_script(migrations::scripts().at(22));
        for (const char* table : {"transcript_fts", "turns", "search_key_ranges"})
          QARN_CHECK(conn.execute(fmt::format("DELETE FROM {}", table)));
        return write(conn);
      })) << layout;
      EXPECT_EQ(db_.with_conn(keys_astray).value_or(-1), 0) << layout;
      EXPECT_EQ(pages(0, 10), (std::vector<Page>{{long_, 3, {"A2", "A1", "A3"}}, {other_, 1, {"B1"}}})) << layout;
      EXPECT_EQ(pages(1, 1), (std::vector<Page>{{long_, 3, {"A1"}}, {other_, 1, {}}})) << layout;
      // The first page reads the same passages from its own pass.
      auto first = TranscriptRepo(db_).first_page("rain", 2, 10);
      ASSERT_TRUE(first) << layout;
      std::map<std::string, std::vector<std::string>> first_turns;
      for (const auto& meeting : first->said)
        for (const auto& said : meeting.hits) first_turns[meeting.meeting_id].push_back(said.hit.turn_id);
      EXPECT_EQ(first_turns, (std::map<std::string, std::vector<std::string>>{{long_, {"A2", "A1", "A3"}},
                                                                               {other_, {"B1"}}}))
          << layout;
      auto counts = TranscriptRepo(db_).hit_counts("rain");
      ASSERT_TRUE(counts) << layout;
      std::map<std::string, std::uint64_t> by_meeting;
      for (const auto& count : *counts) by_meeting[count.meeting_id] = count.turns;
      EXPECT_EQ(by_meeting, (std::map<std::string, std::uint64_t>{{long_, 3}, {other_, 1}})) << layout;
    }
  }
}

// A turn kept aside from an import, its row written by the library's trigger.
Result<void> keep_aside(Conn& conn, const std::string& meeting, int idx) {
  QARN_CHECK(conn.execute("INSERT INTO imported_turns (meeting_id, idx, start_ms, end_ms, text) "
                          "VALUES (?1, ?2, 0, 50, 'dry aside')",
                          {meeting, idx}));
  return {};
}

// A turn's row whose key was taken, in a library that keeps turns aside
// from an import: it stays its turn's while kept-aside turns come after it,
// and goes with its transcript wherever it was placed, even among the
// kept-aside turns' keys where an older build let SQLite put it.
TEST_F(MeetingHitPages, ARowOffItsKeyStaysItsTurnsAndGoesWithItsTranscript) {
  auto counts = [&]() {
    std::map<std::string, std::uint64_t> by_meeting;
    auto found = TranscriptRepo(db_).hit_counts("rain");
    EXPECT_TRUE(found) << found.error().debug();
    for (const auto& count : found.value_or(std::vector<MeetingHitCount>{})) by_meeting[count.meeting_id] = count.turns;
    return by_meeting;
  };
  const std::map<std::string, std::function<Result<void>(Conn&)>> layouts = {
      {"pushed off its key now",
       [&](Conn& conn) -> Result<void> {
         QARN_CHECK(keep_aside(conn, other_, 0));
         const auto taken = QARN_TRY(conn.query_int64("SELECT coalesce(max(rowid), 0) + 1 FROM turns"));
         QARN_CHECK(conn.execute("INSERT INTO transcript_fts (rowid, meeting_id, turn_id, text) VALUES (?1, ?2, ?3, ?4)",
                                 {taken + kTurnSearchRowidBase, other_, kOtherTurn.id, kOtherTurn.text}));
         QARN_CHECK(TranscriptRepo::replace_in(conn, long_, {}, long_turns()));
         QARN_CHECK(insert_turn(conn, other_, kOtherTurn));
         return keep_aside(conn, other_, 1);
       }},
      {"placed among the kept-aside turns' keys before",
       [&](Conn& conn) -> Result<void> {
         QARN_CHECK(keep_aside(conn, other_, 0));
         QARN_CHECK(TranscriptRepo::replace_in(conn, other_, {}, {turn_of(kOtherTurn)}));
         QARN_CHECK(TranscriptRepo::replace_in(conn, long_, {}, long_turns()));
         const auto first = QARN_TRY(conn.query_int64("SELECT rowid FROM turns WHERE id = ?1", {kLongTurns[0].id}));
         QARN_CHECK(conn.execute("DELETE FROM transcript_fts WHERE rowid = ?1", {first + kTurnSearchRowidBase}));
         QARN_CHECK(conn.execute("DELETE FROM search_key_ranges WHERE meeting_id = ?1", {long_}));
         QARN_CHECK(conn.execute("INSERT INTO transcript_fts (rowid, meeting_id, turn_id, text) VALUES (?1, ?2, ?3, ?4)",
                                 {kImportedSearchRowidBase + 1000, long_, kLongTurns[0].id, kLongTurns[0].text}));
         return {};
       }},
  };
  for (const auto& [layout, write] : layouts) {
    ASSERT_TRUE(db_.with_tx([&](Conn& conn) -> Result<void> {
      for (const char* table : {"transcript_fts", "turns", "imported_turns", "search_key_ranges"})
        QARN_CHECK(conn.execute(fmt::format("DELETE FROM {}", table)));
      return write(conn);
    })) << layout;
    EXPECT_EQ(counts(), (std::map<std::string, std::uint64_t>{{long_, 3}, {other_, 1}})) << layout;
    EXPECT_EQ(pages(0, 10), (std::vector<Page>{{long_, 3, {"A2", "A1", "A3"}}, {other_, 1, {"B1"}}})) << layout;
    ASSERT_TRUE(db_.with_tx([&](Conn& conn) { return TranscriptRepo::replace_in(conn, long_, {}, {}); })) << layout;
    EXPECT_EQ(counts(), (std::map<std::string, std::uint64_t>{{other_, 1}})) << layout;
  }
}

// Two meetings' turns written in turn, each row a run of its own, so many
// that the search reads all the library's runs at once partway through, and
// one row written without a key: every hit still counts for its meeting.
TEST_F(MeetingHitPages, MeetingsOfHitsAmongManyRunsAreTheirOwn) {
  constexpr int kEach = 200;
  ASSERT_TRUE(db_.with_tx([&](Conn& conn) -> Result<void> {
    for (int t = 0; t < kEach; ++t)
      for (const auto& [meeting, prefix] : {std::pair{long_, "L"}, std::pair{other_, "O"}}) {
        const std::string id = prefix + std::to_string(t), text = "rain " + id;
        QARN_CHECK(insert_turn(conn, meeting, {id.c_str(), t * 100, text.c_str()}));
      }
    QARN_CHECK(TranscriptRepo::reindex_in(conn, long_));
    QARN_CHECK(TranscriptRepo::reindex_in(conn, other_));
    QARN_CHECK(conn.execute("INSERT INTO transcript_fts (meeting_id, turn_id, text) VALUES (?1, 'X', 'rain aside')",
                            {long_}));
    return {};
  }));
  auto counts = TranscriptRepo(db_).hit_counts("rain");
  ASSERT_TRUE(counts) << counts.error().debug();
  std::map<std::string, std::uint64_t> by_meeting;
  for (const auto& count : *counts) by_meeting[count.meeting_id] = count.turns;
  EXPECT_EQ(by_meeting, (std::map<std::string, std::uint64_t>{{long_, kEach + 1}, {other_, kEach}}));
}

// The meetings come best hit first, each with every hit the index holds of
// it, and only those a filter keeps.
TEST_F(MeetingHitPages, RankedMeetingsComeBestFirstWithEveryHit) {
  ASSERT_TRUE(db_.with_tx([&](Conn& conn) -> Result<void> {
    QARN_CHECK(TranscriptRepo::replace_in(conn, long_, {}, long_turns()));
    return TranscriptRepo::replace_in(conn, other_, {}, {turn_of(kOtherTurn)});
  }));
  auto ranked = db_.with_conn([](Conn& conn) { return TranscriptRepo::ranked_meetings_in(conn, "\"rain\""); });
  ASSERT_TRUE(ranked) << ranked.error().debug();
  ASSERT_EQ(ranked->size(), 2u);
  for (const auto& meeting : *ranked) {
    double best = meeting.rows.front().rank;
    for (const auto& row : meeting.rows) best = std::min(best, row.rank);
    EXPECT_EQ(meeting.best, best) << meeting.meeting_id;
  }
  EXPECT_LE((*ranked)[0].best, (*ranked)[1].best);
  EXPECT_EQ((*ranked)[0].meeting_id, long_);  // "rain again, rain" says it twice
  EXPECT_EQ((*ranked)[0].rows.size(), 3u);

  auto kept = db_.with_conn([&](Conn& conn) {
    return TranscriptRepo::ranked_meetings_in(conn, "\"rain\"", [&](std::string_view id) { return id == other_; });
  });
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->size(), 1u);
  EXPECT_EQ((*kept)[0].meeting_id, other_);
}

// Excerpts of rows far apart among many other hits, where the index is
// walked in parts, come back for every row asked and no other.
TEST_F(MeetingHitPages, ExcerptsOfRowsFarApartAmongOtherHitsAreAllRead) {
  std::vector<Turn> turns;
  for (int t = 0; t < 1200; ++t)
    turns.push_back({.id = "T" + std::to_string(t), .track_kind = TrackKind::Mic, .start_ms = t * 100,
                     .end_ms = t * 100 + 50, .text = "rain number " + std::to_string(t)});
  ASSERT_TRUE(db_.with_tx([&](Conn& conn) { return TranscriptRepo::replace_in(conn, long_, {}, turns); }));
  auto read = db_.with_conn([&](Conn& conn) -> Result<std::unordered_map<std::int64_t, SearchHit>> {
    std::vector<std::int64_t> every_hit;
    QARN_CHECK(TranscriptRepo::ranked_meetings_in(conn, "\"rain\"", {}, &every_hit));
    EXPECT_TRUE(std::ranges::is_sorted(every_hit));
    EXPECT_EQ(every_hit.size(), turns.size());
    // Two rows side by side, then runs of hundreds of others between rows.
    std::vector<std::int64_t> asked;
    for (std::size_t at : {1199u, 0u, 1u, 600u, 601u, 900u}) asked.push_back(every_hit[at]);
    asked.push_back(every_hit.back() + 1);  // no hit there
    return TranscriptRepo::excerpts_in(conn, "\"rain\"", asked, every_hit);
  });
  ASSERT_TRUE(read) << read.error().debug();
  std::map<std::string, std::string> by_turn;
  for (const auto& [row, hit] : *read) {
    EXPECT_EQ(hit.meeting_id, long_);
    by_turn[hit.turn_id] = hit.snippet;
  }
  EXPECT_EQ(by_turn.size(), 6u);
  for (const char* id : {"T0", "T1", "T600", "T601", "T900", "T1199"}) {
    ASSERT_TRUE(by_turn.contains(id)) << id;
    EXPECT_NE(by_turn[id].find(std::string(id).substr(1)), std::string::npos) << id;
  }
}

}  // namespace
}  // namespace qarn_core::repo
