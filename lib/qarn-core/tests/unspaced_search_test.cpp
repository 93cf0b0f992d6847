// The transcript search in scripts written without spaces: words inside a
// sentence, the excerpt around them, the index kept in step with the
// transcript, and a library from before the second index.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/repo/transcript.hpp"
#include "script_search_cases.hpp"
#include "test_support.hpp"

namespace qarn_core::repo {
namespace {

using testing::TempDir;

std::vector<std::string> sorted_in_table_order(std::vector<std::string> keys) {
  auto rank = [](const std::string& key) {
    const auto& all = qarn_test::kScriptSentences;
    return std::find_if(std::begin(all), std::end(all), [&](const auto& s) { return s.key == key; }) - std::begin(all);
  };
  std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) { return rank(a) < rank(b); });
  return keys;
}

class UnspacedSearchTest : public ::testing::Test {
 protected:
  // Each sentence as a turn of its own, its key as the turn's id.
  std::string store_every_sentence() {
    const std::string m = db_.with_conn([](Conn& conn) { return testing::insert_meeting(conn); });
    std::vector<Turn> turns;
    std::int64_t at = 0;
    for (const auto& sentence : qarn_test::kScriptSentences)
      turns.push_back({.id = sentence.key, .start_ms = at, .end_ms = at += 1000, .text = sentence.text});
    EXPECT_TRUE(TranscriptRepo(db_).replace(m, {}, turns));
    return m;
  }
  std::vector<std::string> found(std::string_view query) const {
    std::vector<std::string> keys;
    const auto hits = TranscriptRepo(db_).search(query, 50).value();
    for (const auto& hit : hits) keys.push_back(hit.turn_id);
    return sorted_in_table_order(std::move(keys));
  }
  std::map<std::string, std::string> snippets(std::string_view query) const {
    std::map<std::string, std::string> by_turn;
    const auto hits = TranscriptRepo(db_).search(query, 50).value();
    for (const auto& hit : hits) by_turn[hit.turn_id] = hit.snippet;
    return by_turn;
  }
  std::int64_t count(const std::string& sql) const {
    return db_.with_conn([&](Conn& conn) { return conn.query_int64(sql); }).value();
  }

  TempDir dir_;
  Db db_ = testing::open_fresh(dir_);
};

TEST_F(UnspacedSearchTest, AWordOfAnyScriptIsFoundInsideItsSentence) {
  store_every_sentence();
  for (const auto& q : qarn_test::kScriptQueries) EXPECT_EQ(found(q.query), qarn_test::script_keys(q.finds)) << q.query;
  // Only the sentences in scripts written without spaces are indexed twice.
  EXPECT_EQ(count("SELECT count(*) FROM transcript_unspaced_fts"), 7);
}

TEST_F(UnspacedSearchTest, TheExcerptMarksTheWordAndNoMore) {
  store_every_sentence();
  EXPECT_EQ(snippets("出張費"), (std::map<std::string, std::string>{{"ja-travel", "\x02出張費\x03は二割増えました。"}}));
  EXPECT_EQ(snippets("雨"), (std::map<std::string, std::string>{{"ja-rain", "明日は\x02雨\x03が降るそうです"}}));
  EXPECT_EQ(snippets("Q3 予算"), (std::map<std::string, std::string>{{"ja-q3", "\x02Q3\x03の\x02予算\x03を確認します"}}));
  // Twelve letters around the hit, as twelve words elsewhere.
  EXPECT_EQ(snippets("予算")["ja-review"], "\x02予算\x03の見直しを始めましょ...");
  EXPECT_EQ(snippets("ประชุม")["th"], "พรุ่งนี้เราจะ\x02ประชุม\x03เรื่องงบประมาณ");
}

TEST_F(UnspacedSearchTest, ReplacedAndDeletedTranscriptsLeaveNoHitsBehind) {
  const auto m = store_every_sentence();
  ASSERT_TRUE(TranscriptRepo(db_).replace(m, {}, {{.id = "new", .start_ms = 0, .end_ms = 1, .text = "新しい予定表"}}));
  EXPECT_EQ(found("予算"), std::vector<std::string>{});
  EXPECT_EQ(found("予定"), std::vector<std::string>{"new"});
  EXPECT_EQ(count("SELECT count(*) FROM transcript_unspaced_fts"), 1);
  ASSERT_TRUE(MeetingRepo(db_).delete_(m));
  EXPECT_EQ(found("予定"), std::vector<std::string>{});
  EXPECT_EQ(count("SELECT count(*) FROM transcript_unspaced_fts"), 0);
}

TEST(UnspacedSearchMigration, ALibraryFromBeforeFindsItsJapaneseTurnsWhenOpened) {
  TempDir dir;
  const auto path = dir / "corvane.db";
  testing::create_at_version(path, 18);
  {
    // As that version stored a transcript: the turn and its one search row.
    testing::RawDb raw(path);
    auto conn = raw.conn();
    const auto m = testing::insert_meeting(conn);
    for (const auto& [id, text] : {std::pair{"ja", "予算の見直しを始めましょう。"}, std::pair{"en", "the budget"}}) {
      ASSERT_TRUE(conn.execute("INSERT INTO turns (id, meeting_id, track_kind, start_ms, end_ms, text) "
                               "VALUES (?1, ?2, 'mic', 0, 1, ?3)",
                               {id, m, text}));
      ASSERT_TRUE(conn.execute("INSERT INTO transcript_fts (rowid, meeting_id, turn_id, text) VALUES (?1, ?2, ?3, ?4)",
                               {conn.last_insert_rowid() + (std::int64_t{1} << 40), m, id, text}));
    }
  }
  auto db = Db::open(path);
  ASSERT_TRUE(db) << db.error().message();
  auto hits = TranscriptRepo(*db).search("予算", 10).value();
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].turn_id, "ja");
  EXPECT_EQ(hits[0].snippet, "\x02予算\x03の見直しを始めましょ...");
  EXPECT_EQ(TranscriptRepo(*db).search("budget", 10).value().size(), 1u);
  db->with_conn([](Conn& conn) {
    EXPECT_EQ(conn.query_int64("PRAGMA user_version").value(), migrations::kCurrentVersion);
    EXPECT_EQ(conn.query_int64("SELECT count(*) FROM transcript_unspaced_fts").value(), 1);
  });
  // The rows moved over under their keys, so replacing the transcript
  // finds them through its turns.
  const auto m = db->with_conn([](Conn& conn) { return conn.query_opt_text("SELECT id FROM meetings"); }).value();
  ASSERT_TRUE(TranscriptRepo(*db).replace(*m, {}, {}));
  EXPECT_TRUE(TranscriptRepo(*db).search("予算", 10).value().empty());
}

TEST(UnspacedSearchMigration, TheFillSaysHowFarItIsWithRisingFigures) {
  TempDir dir;
  const auto path = dir / "corvane.db";
  testing::create_at_version(path, 18);
  constexpr std::int64_t kTurns = 4500;  // a few of the fill's batches and a part of one
  {
    testing::RawDb raw(path);
    auto conn = raw.conn();
    const auto m = testing::insert_meeting(conn);
    ASSERT_TRUE(conn.exec_script("BEGIN"));
    for (std::int64_t n = 0; n < kTurns; ++n)
      ASSERT_TRUE(conn.execute("INSERT INTO transcript_fts (rowid, meeting_id, turn_id, text) VALUES (?1, ?2, ?3, ?4)",
                               {n * 3 + 1, m, "t" + std::to_string(n), n % 2 ? "予算の見直し" : "the budget"}));
    ASSERT_TRUE(conn.exec_script("COMMIT"));
  }
  std::vector<std::pair<std::int64_t, std::int64_t>> heard;
  auto db = Db::open(path, {.on_upgrade_progress = [&](std::int64_t done, std::int64_t all) {
                              heard.emplace_back(done, all);
                            }});
  ASSERT_TRUE(db) << db.error().message();
  ASSERT_GE(heard.size(), 3u);
  EXPECT_EQ(heard.front(), std::pair(std::int64_t{0}, kTurns));
  EXPECT_EQ(heard.back(), std::pair(kTurns, kTurns));
  for (std::size_t i = 1; i < heard.size(); ++i) {
    EXPECT_GT(heard[i].first, heard[i - 1].first) << i;
    EXPECT_EQ(heard[i].second, kTurns) << i;
  }
  db->with_conn([&](Conn& conn) {
    EXPECT_EQ(conn.query_int64("SELECT count(*) FROM transcript_unspaced_fts").value(), kTurns / 2);
  });

  // A library already at this version has nothing to say.
  heard.clear();
  db = Db::open(path, {.on_upgrade_progress = [&](std::int64_t done, std::int64_t all) {
                         heard.emplace_back(done, all);
                       }});
  ASSERT_TRUE(db);
  EXPECT_TRUE(heard.empty());
}

}  // namespace
}  // namespace qarn_core::repo
