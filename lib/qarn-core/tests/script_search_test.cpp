// The transcript search in every script: words inside a sentence, the
// excerpt around them, the index kept in step with the transcript and with
// the transcript kept aside from an import, and a library from before the
// index analyzed every script alike.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include <sqlite3.h>

#include <fmt/core.h>

#include "db/search_functions.hpp"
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

class ScriptSearchTest : public ::testing::Test {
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

TEST_F(ScriptSearchTest, AWordOfAnyScriptIsFoundInsideItsSentence) {
  store_every_sentence();
  for (const auto& q : qarn_test::kScriptQueries) EXPECT_EQ(found(q.query), qarn_test::script_keys(q.finds)) << q.query;
}

// The sqlite3 shell, with the library's analyzer loaded, reads the index the
// program wrote as the program does: tests, roads and benchmarks search
// through it.
TEST_F(ScriptSearchTest, TheShellWithTheAnalyzerLoadedFindsWhatTheLibraryFinds) {
  store_every_sentence();
  std::string sql;
  for (const auto& q : qarn_test::kScriptQueries) {
    // A query may hold a quote: SQLite writes the literal.
    const std::unique_ptr<char, decltype(&sqlite3_free)> literal(sqlite3_mprintf("%Q", fts_query(q.query).c_str()),
                                                                 sqlite3_free);
    sql += fmt::format("SELECT '#';\nSELECT turn_id FROM transcript_fts WHERE transcript_fts MATCH {};\n",
                       literal.get());
  }
  const std::string printed = testing::sqlite_shell(dir_, sql);
  std::vector<std::vector<std::string>> found_by_query;
  for (std::size_t start = 0; start < printed.size();) {
    const std::size_t end = std::min(printed.find('\n', start), printed.size());
    const std::string line = printed.substr(start, end - start);
    if (line == "#") found_by_query.emplace_back();
    else if (!found_by_query.empty()) found_by_query.back().push_back(line);
    else ADD_FAILURE() << line;
    start = end + 1;
  }
  ASSERT_EQ(found_by_query.size(), std::size(qarn_test::kScriptQueries)) << printed;
  for (std::size_t i = 0; i < found_by_query.size(); ++i) {
    const auto& q = qarn_test::kScriptQueries[i];
    EXPECT_EQ(sorted_in_table_order(found_by_query[i]), qarn_test::script_keys(q.finds)) << q.query;
  }
}

TEST_F(ScriptSearchTest, TheExcerptMarksTheWordAndNoMore) {
  store_every_sentence();
  EXPECT_EQ(snippets("出張費"), (std::map<std::string, std::string>{{"ja-travel", "\x02出張費\x03は二割増えました。"}}));
  EXPECT_EQ(snippets("雨"), (std::map<std::string, std::string>{{"ja-rain", "明日は\x02雨\x03が降るそうです"}}));
  EXPECT_EQ(snippets("Q3 予算"), (std::map<std::string, std::string>{{"ja-q3", "\x02Q3\x03の\x02予算\x03を確認します"}}));
  // Twelve letters around the hit, as twelve words elsewhere.
  EXPECT_EQ(snippets("予算")["ja-review"], "\x02予算\x03の見直しを始めましょ...");
  EXPECT_EQ(snippets("ประชุม")["th"], "พรุ่งนี้เราจะ\x02ประชุม\x03เรื่องงบประมาณ");
  // Hits that touch are one mark; a letter keeps its vowel sign.
  EXPECT_THAT(snippets("API の仕様")["ja-api"], ::testing::StartsWith("\x02" "APIの仕様\x03はまだ"));
  EXPECT_THAT(snippets("ｱﾌﾟﾘ")["ja-width"], ::testing::StartsWith("ＡＰＩキーは\x02ｱﾌﾟﾘ\x03の名前"));
  EXPECT_EQ(snippets("ठीक")["hi-quote"], "\x02ठीक\x03 है, कोटेशन शुक्रवार से पहले भेजिए");
  EXPECT_THAT(snippets("검토")["ko-review"], ::testing::EndsWith("먼저 \x02검토\x03해야 합니다"));
}

TEST_F(ScriptSearchTest, TheTranscriptKeptAsideFromAnImportIsSearchedToo) {
  const auto m = store_every_sentence();
  auto keep_aside = [&](const std::string& sql, Params params) {
    ASSERT_TRUE(db_.with_conn([&](Conn& conn) { return conn.execute(sql, params); }));
  };
  keep_aside("INSERT INTO imported_turns (meeting_id, idx, speaker, start_ms, end_ms, text) "
             "VALUES (?1, 0, 'Aki', 0, 1000, ?2)",
             {m, "来週の会議は雨\x02で\x03も開きます"});
  auto hits = TranscriptRepo(db_).search("来週 雨", 50).value();
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].meeting_id, m);
  EXPECT_EQ(hits[0].turn_id, "");
  EXPECT_THAT(hits[0].snippet, ::testing::StartsWith("\x02来週\x03の会議は\x02雨\x03でも"));
  // Its rows follow it: rewritten, replaced with the turns, gone with it.
  keep_aside("UPDATE imported_turns SET text = '来月の会議' WHERE meeting_id = ?1", {m});
  EXPECT_TRUE(TranscriptRepo(db_).search("来週", 50).value().empty());
  ASSERT_TRUE(TranscriptRepo(db_).replace(m, {}, {}));
  EXPECT_EQ(TranscriptRepo(db_).search("来月", 50).value().size(), 1u);
  keep_aside("DELETE FROM imported_turns WHERE meeting_id = ?1", {m});
  EXPECT_TRUE(TranscriptRepo(db_).search("来月", 50).value().empty());
  EXPECT_EQ(count("SELECT count(*) FROM transcript_fts"), 0);
}

TEST_F(ScriptSearchTest, ReplacedAndDeletedTranscriptsLeaveNoHitsBehind) {
  const auto m = store_every_sentence();
  ASSERT_TRUE(TranscriptRepo(db_).replace(m, {}, {{.id = "new", .start_ms = 0, .end_ms = 1, .text = "新しい予定表"}}));
  EXPECT_EQ(found("予算"), std::vector<std::string>{});
  EXPECT_EQ(found("予定"), std::vector<std::string>{"new"});
  EXPECT_EQ(count("SELECT count(*) FROM transcript_fts"), 1);
  ASSERT_TRUE(MeetingRepo(db_).delete_(m));
  EXPECT_EQ(found("予定"), std::vector<std::string>{});
  EXPECT_EQ(count("SELECT count(*) FROM transcript_fts"), 0);
}

// A library of version 19, as it stored a transcript: each turn's row in the
// main index (unicode61) under its key, the turns in scripts written without
// spaces in a second index too, titles and summaries in an index of their
// own.
void store_as_version_19(const std::filesystem::path& path, std::int64_t turns,
                         const std::function<std::string(std::int64_t)>& text_of) {
  testing::create_at_version(path, 19);
  testing::RawDb raw(path);
  ASSERT_EQ(db::register_search_functions(raw.db), SQLITE_OK);
  auto conn = raw.conn();
  ASSERT_TRUE(conn.exec_script(
      "CREATE VIRTUAL TABLE transcript_unspaced_fts USING fts5(meeting_id UNINDEXED, turn_id UNINDEXED, text, "
      "tokenize = 'unspaced_words')"));
  const auto m = testing::insert_meeting(conn);
  ASSERT_TRUE(conn.execute("UPDATE meetings SET title = '재무팀이 보낸 견적서' WHERE id = ?1", {m}));
  ASSERT_TRUE(conn.exec_script("BEGIN"));
  for (std::int64_t n = 0; n < turns; ++n) {
    const std::string id = "t" + std::to_string(n);
    const std::string text = text_of(n);
    ASSERT_TRUE(conn.execute("INSERT INTO turns (id, meeting_id, track_kind, start_ms, end_ms, text) "
                             "VALUES (?1, ?2, 'mic', ?3, ?3, ?4)",
                             {id, m, n, text}));
    const std::int64_t key = conn.last_insert_rowid() + (std::int64_t{1} << 40);
    for (const char* index : {"transcript_fts", "transcript_unspaced_fts"})
      ASSERT_TRUE(conn.execute(fmt::format("INSERT INTO {} (rowid, meeting_id, turn_id, text) VALUES (?1, ?2, ?3, ?4)",
                                           index),
                               {key, m, id, text}));
  }
  ASSERT_TRUE(conn.execute("INSERT INTO imported_turns (meeting_id, idx, start_ms, end_ms, text) "
                           "VALUES (?1, 0, 0, 1, '来週の会議は雨')",
                           {m}));
  ASSERT_TRUE(conn.exec_script("COMMIT"));
}

TEST(ScriptSearchMigration, ALibraryFromBeforeIsIndexedAnewWhenOpened) {
  TempDir dir;
  const auto path = dir / "corvane.db";
  const char* const texts[] = {"APIの仕様はまだ確定していません。", "예산부터 먼저 검토해야 합니다", "the budget"};
  store_as_version_19(path, 3, [&](std::int64_t n) { return texts[n]; });
  auto db = Db::open(path);
  ASSERT_TRUE(db) << db.error().message();
  for (const auto& [query, turn] : {std::pair{"API", "t0"}, std::pair{"仕様", "t0"}, std::pair{"예산", "t1"},
                                    std::pair{"budget", "t2"}, std::pair{"雨", ""}}) {
    auto hits = TranscriptRepo(*db).search(query, 10).value();
    ASSERT_EQ(hits.size(), 1u) << query;
    EXPECT_EQ(hits[0].turn_id, turn) << query;
  }
  db->with_conn([](Conn& conn) {
    EXPECT_EQ(conn.query_int64("PRAGMA user_version").value(), migrations::kCurrentVersion);
    EXPECT_EQ(conn.query_int64("SELECT count(*) FROM sqlite_master WHERE name = 'transcript_unspaced_fts'").value(),
              0);
    EXPECT_EQ(conn.query_int64("SELECT count(*) FROM meeting_text_fts WHERE meeting_text_fts MATCH '\"견적서\"'")
                  .value(),
              1);
  });
  // The rows are keyed by their turns, so replacing the transcript finds
  // them through its turns.
  const auto m = db->with_conn([](Conn& conn) { return conn.query_opt_text("SELECT id FROM meetings"); }).value();
  ASSERT_TRUE(TranscriptRepo(*db).replace(*m, {}, {}));
  EXPECT_TRUE(TranscriptRepo(*db).search("API", 10).value().empty());
  EXPECT_EQ(TranscriptRepo(*db).search("雨", 10).value().size(), 1u);
}

TEST(ScriptSearchMigration, ALibraryOfVersion20IsIndexedAnewForAddressesCutAtTheirAt) {
  TempDir dir;
  const auto path = dir / "corvane.db";
  {
    testing::RawDb raw(path);
    ASSERT_EQ(db::register_search_functions(raw.db), SQLITE_OK);
    auto conn = raw.conn();
    for (int n = 1; n <= 20; ++n) {
      ASSERT_TRUE(conn.exec_script(migrations::scripts()[static_cast<std::size_t>(n - 1)])) << n;
      ASSERT_TRUE(conn.exec_script(fmt::format("PRAGMA user_version = {}", n)));
    }
    const auto m = testing::insert_meeting(conn);
    ASSERT_TRUE(conn.execute("INSERT INTO turns (id, meeting_id, track_kind, start_ms, end_ms, text) "
                             "VALUES ('t0', ?1, 'mic', 0, 1, 'mail anna@corp.com today')",
                             {m}));
    // That version's analyzer kept the address one word, so its index held
    // no "anna": a row of one such word stands in for it.
    const auto key = conn.last_insert_rowid() + repo::kTurnSearchRowidBase;
    const auto indexed = conn.execute("INSERT INTO transcript_fts (rowid, meeting_id, turn_id, text) "
                                      "VALUES (?1, ?2, 't0', 'mail annaXcorp.com today')",
                                      {key, m});
    ASSERT_TRUE(indexed) << indexed.error().debug();
  }
  auto db = Db::open(path);
  ASSERT_TRUE(db) << db.error().message();
  for (const char* query : {"anna", "anna@corp.com"}) {
    const auto hits = TranscriptRepo(*db).search(query, 10).value();
    ASSERT_EQ(hits.size(), 1u) << query;
    EXPECT_EQ(hits[0].turn_id, "t0") << query;
  }
}

TEST(ScriptSearchMigration, TheRebuildSaysHowFarItIsWithRisingFigures) {
  TempDir dir;
  const auto path = dir / "corvane.db";
  constexpr std::int64_t kTurns = 4500;  // a few of the fill's batches and a part of one, and the kept-aside turn
  store_as_version_19(path, kTurns, [](std::int64_t n) { return n % 2 ? "予算の見直し" : "the budget"; });
  std::vector<std::pair<std::int64_t, std::int64_t>> heard;
  auto db = Db::open(path, {.on_upgrade_progress = [&](std::int64_t done, std::int64_t all) {
                              heard.emplace_back(done, all);
                            }});
  ASSERT_TRUE(db) << db.error().message();
  ASSERT_GE(heard.size(), 3u);
  EXPECT_EQ(heard.front(), std::pair(std::int64_t{0}, kTurns + 1));
  EXPECT_EQ(heard.back(), std::pair(kTurns + 1, kTurns + 1));
  for (std::size_t i = 1; i < heard.size(); ++i) {
    EXPECT_GT(heard[i].first, heard[i - 1].first) << i;
    EXPECT_EQ(heard[i].second, kTurns + 1) << i;
  }
  db->with_conn([&](Conn& conn) {
    EXPECT_EQ(conn.query_int64("SELECT count(*) FROM transcript_fts").value(), kTurns + 1);
  });
  EXPECT_EQ(TranscriptRepo(*db).search("予算", 5000).value().size(), static_cast<std::size_t>(kTurns / 2));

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
