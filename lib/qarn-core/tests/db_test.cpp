#include <gtest/gtest.h>

#include <fstream>

#include "file_text.hpp"
#include "small_disk.hpp"
#include "qarn_core/time/clock.hpp"
#include "test_support.hpp"

namespace qarn_core {
namespace {

using qarn_test::file_text;

using testing::create_at_version;
using testing::insert_meeting;
using testing::RawDb;
using testing::TempDir;

std::int64_t count(Conn& conn, const std::string& sql, Params params = {}) {
  return conn.query_int64(sql, params).value();
}

TEST(Db, OpenCreatesFoldersAndACurrentWalDatabase) {
  TempDir dir;
  auto db = Db::open(dir / "a/b/corvane.db");
  ASSERT_TRUE(db) << db.error().message();
  db->with_conn([&](Conn& conn) {
    EXPECT_EQ(count(conn, "PRAGMA user_version"), 23);
    EXPECT_EQ(conn.query_opt_text("PRAGMA journal_mode").value(), "wal");
    EXPECT_EQ(count(conn, "PRAGMA foreign_keys"), 1);
  });
}

TEST(Db, OpenExistingCreatesNothingAndOpensALibraryThatIsThere) {
  TempDir dir;
  auto missing = Db::open_existing(dir / "typo/corvane.db");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "io error: No such file or directory");
  EXPECT_EQ(missing.error().log_text(),
            "io error: " + (dir / "typo/corvane.db").string() + ": No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(dir / "typo"));

  ASSERT_TRUE(Db::open(dir / "corvane.db"));
  auto db = Db::open_existing(dir / "corvane.db");
  ASSERT_TRUE(db) << db.error().message();
  db->with_conn([&](Conn& conn) { EXPECT_EQ(count(conn, "PRAGMA user_version"), 23); });
}

TEST(Db, NewDatabaseHasBlankSeededCollections) {
  TempDir dir;
  auto db = testing::open_fresh(dir);
  db.with_conn([&](Conn& conn) {
    auto rows = conn.query_all(
        "SELECT c.id, c.agent_name IS NULL, v.hlc FROM collections c "
        "JOIN entity_versions v ON v.entity = 'collection' AND v.entity_id = c.id ORDER BY c.id",
        {}, [](const Row& r) { return std::tuple(r.text(0), r.boolean(1), r.text(2)); });
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0], std::tuple(std::string("col_personal"), true, std::string(migrations::kBlankBaseline)));
    EXPECT_EQ((*rows)[1], std::tuple(std::string("col_work"), true, std::string(migrations::kBlankBaseline)));
  });
}

TEST(Db, UpgradeFromVersionTwoKeepsAgentNamesAndGetsSeedBaseline) {
  TempDir dir;
  create_at_version(dir / "corvane.db", 2);
  auto db = testing::open_fresh(dir);
  db.with_conn([&](Conn& conn) {
    auto rows = conn.query_all(
        "SELECT c.agent_name, v.hlc FROM collections c "
        "JOIN entity_versions v ON v.entity = 'collection' AND v.entity_id = c.id ORDER BY c.id",
        {}, [](const Row& r) { return std::pair(r.text(0), r.text(1)); });
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0], std::pair(std::string("Tovik"), std::string(migrations::kSeedBaseline)));
    EXPECT_EQ((*rows)[1], std::pair(std::string("Pellam"), std::string(migrations::kSeedBaseline)));
  });
}

TEST(Db, NewerSchemaIsRefusedAndLeftUntouched) {
  TempDir dir;
  auto path = dir / "corvane.db";
  {
    RawDb raw(path);
    ASSERT_TRUE(raw.conn().exec_script("CREATE TABLE x (a); PRAGMA journal_mode = WAL; PRAGMA user_version = 24"));
  }
  auto before = file_text(path);
  auto db = Db::open(path);
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().kind(), Error::Kind::SchemaTooNew);
  EXPECT_EQ(db.error().found(), 24);
  EXPECT_EQ(db.error().supported(), 23);
  EXPECT_EQ(file_text(path), before);
}

TEST(Db, UnusableFilesAreRefusedBeforeAnythingWritesToThem) {
  TempDir dir;
  const auto library = dir / "library.db";
  {
    RawDb raw(library);
    ASSERT_TRUE(raw.conn().exec_script("CREATE TABLE x (a); INSERT INTO x VALUES (zeroblob(10000))"));
  }
  const std::string whole = file_text(library);
  struct Case {
    const char* name;
    std::string bytes;  // empty: made with SQLite below
    const char* reason;
    bool damaged;
  };
  const Case cases[] = {
      {"newer, rollback journal", "", "database schema version 24 is newer than the 23 this build supports", false},
      {"garbage", std::string(8192, '\x5a'), "file is not a database", true},
      {"cut mid-page", whole.substr(0, whole.size() - 1000), "cut mid-page.db is damaged: it ends in the middle of a page",
       true},
      {"header only", whole.substr(0, 60), "header only.db is damaged: it ends in the middle of a page", true},
  };
  for (const auto& c : cases) {
    const auto path = dir / (std::string(c.name) + ".db");
    if (c.bytes.empty()) {
      RawDb raw(path);
      ASSERT_TRUE(raw.conn().exec_script("CREATE TABLE x (a); PRAGMA user_version = 24"));
    } else {
      std::ofstream(path, std::ios::binary) << c.bytes;
    }
    const auto before = file_text(path);
    auto db = Db::open(path);
    ASSERT_FALSE(db) << c.name;
    EXPECT_TRUE(db.error().message().ends_with(c.reason)) << c.name << ": " << db.error().message();
    EXPECT_EQ(db.error().damaged_database(), c.damaged) << c.name;
    EXPECT_EQ(file_text(path), before) << c.name;
    EXPECT_FALSE(std::filesystem::exists(path.string() + "-wal")) << c.name;
  }
}

TEST(Db, NegativeSchemaVersionIsRefused) {
  TempDir dir;
  {
    RawDb raw(dir / "corvane.db");
    ASSERT_TRUE(raw.conn().exec_script("PRAGMA user_version = -3"));
  }
  auto db = Db::open(dir / "corvane.db");
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().message(), "invalid: database schema version -3 is negative");
}

TEST(Db, CurrentDatabaseOpensWithoutSchemaChange) {
  TempDir dir;
  { auto db = testing::open_fresh(dir); }
  std::string before;
  {
    RawDb raw(dir / "corvane.db");
    before = raw.conn().query_opt_text("SELECT group_concat(sql, ';') FROM sqlite_master").value().value();
  }
  auto db = testing::open_fresh(dir);
  db.with_conn([&](Conn& conn) {
    EXPECT_EQ(conn.query_opt_text("SELECT group_concat(sql, ';') FROM sqlite_master").value().value(), before);
  });
}

TEST(Db, FailedMigrationLeavesOldVersionAndNoNewerTables) {
  TempDir dir;
  auto path = dir / "corvane.db";
  create_at_version(path, 1);
  {
    RawDb raw(path);
    ASSERT_TRUE(raw.conn().exec_script("CREATE TABLE identity_changes (x)"));  // collides with migration 2
  }
  auto db = Db::open(path);
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().kind(), Error::Kind::Sqlite);
  RawDb raw(path);
  auto conn = raw.conn();
  EXPECT_EQ(count(conn, "PRAGMA user_version"), 1);
  EXPECT_EQ(count(conn, "SELECT count(*) FROM sqlite_master WHERE name IN ('people', 'follow_ups')"), 0);
}

// SQLite's own "full" answer, here from a database that may not grow, is
// the kind a full disk gives.
TEST(Db, AWriteThatFindsNoRoomIsDiskFull) {
  TempDir dir;
  auto db = testing::open_fresh(dir);
  auto written = db.with_conn([](Conn& conn) -> Result<void> {
    const std::int64_t pages = QARN_TRY(conn.query_int64("PRAGMA page_count"));
    QARN_TRY(conn.query_int64("PRAGMA max_page_count = " + std::to_string(pages)));
    return conn.exec_script("CREATE TABLE filler (b); INSERT INTO filler VALUES (zeroblob(1000000))");
  });
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind(), Error::Kind::DiskFull) << written.error().debug();
  EXPECT_EQ(written.error().message(), "disk full: database or disk is full");
}

// SQLite answers a full disk with an I/O error when its shared-memory file
// cannot grow; only the system's errno behind it says that the disk is full.
TEST(Db, OpeningALibraryOnAFullDiskIsDiskFullByTheSystemsReason) {
  const auto disk = qarn_test::small_disk();
  if (!disk) {
    TempDir dir;
    qarn_test::rerun_on_small_disk(dir / "library", 2 << 20);
    return;
  }
  {
    auto made = Db::open(*disk / "corvane.db");
    ASSERT_TRUE(made) << made.error().message();
  }
  // Closed, the library leaves no shared-memory file for the next open.
  ASSERT_FALSE(std::filesystem::exists(*disk / "corvane.db-shm"));
  qarn_test::fill_small_disk(*disk);
  auto db = Db::open(*disk / "corvane.db");
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().kind(), Error::Kind::DiskFull) << db.error().debug();
  EXPECT_NE(db.error().sqlite_code(), 13) << "SQLite's own full answer, not the system's";
}

TEST(Db, FileThatCannotUseWalIsRefused) {
  auto db = Db::open(":memory:");
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().message(), "invalid: could not enable WAL, journal_mode is `memory`");
}

TEST(Db, FailedTransactionLeavesNoTraceAndNoOpenTransaction) {
  TempDir dir;
  auto db = testing::open_fresh(dir);
  auto result = db.with_tx([&](Conn& conn) -> Result<void> {
    insert_meeting(conn);
    return fail(Error::invalid("stop"));
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "invalid: stop");
  db.with_conn([&](Conn& conn) {
    EXPECT_FALSE(conn.in_transaction());
    EXPECT_EQ(count(conn, "SELECT count(*) FROM meetings"), 0);
  });
  // The next caller can open its own transaction.
  EXPECT_TRUE(db.with_tx([&](Conn& conn) -> Result<void> {
    insert_meeting(conn);
    return {};
  }));
}

TEST(Db, FailedCommitRollsBack) {
  TempDir dir;
  auto db = testing::open_fresh(dir);
  // A deferred foreign key is checked only at COMMIT, which then fails.
  auto result = db.with_tx([&](Conn& conn) -> Result<void> {
    QARN_CHECK(conn.exec_script("PRAGMA defer_foreign_keys = ON"));
    QARN_CHECK(conn.execute(
        "INSERT INTO tracks (id, meeting_id, kind, file) VALUES ('t', 'no-such-meeting', 'mic', 'mic.flac')"));
    return {};
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), Error::Kind::Sqlite);
  db.with_conn([&](Conn& conn) {
    EXPECT_FALSE(conn.in_transaction());
    EXPECT_EQ(count(conn, "SELECT count(*) FROM tracks"), 0);
  });
}

TEST(Db, WithConnKeepsStatementsBeforeAFailure) {
  TempDir dir;
  auto db = testing::open_fresh(dir);
  auto result = db.with_conn([&](Conn& conn) -> Result<void> {
    insert_meeting(conn);
    return fail(Error::invalid("later failure"));
  });
  EXPECT_FALSE(result);
  db.with_conn([&](Conn& conn) { EXPECT_EQ(count(conn, "SELECT count(*) FROM meetings"), 1); });
}

TEST(Db, DataVersionMovesOnlyForOtherConnectionsCommits) {
  TempDir dir;
  auto a = testing::open_fresh(dir);
  auto b = testing::open_fresh(dir);
  auto v1 = a.data_version().value();
  EXPECT_EQ(a.data_version().value(), v1);
  a.with_conn([](Conn& conn) { insert_meeting(conn); });
  EXPECT_EQ(a.data_version().value(), v1);
  b.with_conn([](Conn& conn) { insert_meeting(conn); });
  EXPECT_NE(a.data_version().value(), v1);
}

TEST(Db, SchemaConstraintsHold) {
  TempDir dir;
  auto db = testing::open_fresh(dir);
  db.with_conn([&](Conn& conn) {
    auto m = insert_meeting(conn);
    struct Case {
      std::string sql;
      bool ok;
    };
    const Case cases[] = {
        {"INSERT INTO collections (id, name, created_at) VALUES ('x', 'Work', 0)", false},
        {"INSERT INTO meetings (id, started_at, source, origin_device, status) VALUES ('m2', 0, 's', 'd', 'paused')",
         false},
        {"INSERT INTO tracks (id, meeting_id, kind, file) VALUES ('t1', '" + m + "', 'mic', 'mic.flac')", true},
        {"INSERT INTO tracks (id, meeting_id, kind, file) VALUES ('t2', '" + m + "', 'mic', 'mic2.flac')", false},
        {"INSERT INTO meeting_speakers (meeting_id, speaker_key, state) VALUES ('m', 'mic:0', 'maybe')", false},
        {"INSERT INTO meeting_speakers (meeting_id, speaker_key, state) VALUES ('m', 'mic:1', NULL)", true},
        {"INSERT INTO identities (id, label) VALUES ('i1', 'Unknown-0001')", true},
        {"INSERT INTO identities (id, label) VALUES ('i2', 'Unknown-0001')", false},
        {"INSERT INTO identities (id, label) VALUES ('i3', NULL), ('i4', NULL)", true},
        {"INSERT INTO voice_samples (id) VALUES ('v')", false},
        {"INSERT INTO follow_ups (id, text, priority) VALUES ('f9', 'x', 9)", true},
        {"INSERT INTO handoff_jobs (id, kind, executor, dedup_key) VALUES ('j1', 'handoff', 'laptop', 'k')", true},
        {"INSERT INTO handoff_jobs (id, kind, executor, dedup_key) VALUES ('j2', 'handoff', 'laptop', 'k')", false},
        {"INSERT INTO handoff_jobs (id, kind, executor) VALUES ('j3', 'handoff', 'desktop')", false},
        {"INSERT INTO upcoming_meetings (id, external_id, starts_at, supplied_by) VALUES ('u1', 'e', 0, 'a')", true},
        {"INSERT INTO upcoming_meetings (id, external_id, starts_at, supplied_by) VALUES ('u2', 'e', 0, 'a')", false},
        {"INSERT INTO upcoming_meetings (id, external_id, starts_at, supplied_by) VALUES ('u3', 'e', 0, 'b')", true},
        {"INSERT INTO meeting_marks (id, meeting_id, at_ms, kind, created_at) VALUES ('k1', '" + m + "', -1, 'mark', 0)",
         false},
        {"INSERT INTO meeting_marks (id, meeting_id, at_ms, kind, created_at) VALUES ('k2', '" + m + "', 0, 'pin', 0)",
         false},
        {"INSERT INTO device_free_settings (id, body, updated_at) VALUES ('other', '{}', 0)", false},
        {"INSERT INTO device_free_settings (id, body, updated_at) VALUES ('settings', '{}', 0)", true},
        {"INSERT INTO track_blobs (meeting_id, file, kind, blob_id, bytes, sha256, part_bytes, parts) VALUES ('" + m +
             "', 'x.flac', 'video', 'b', 1, 's', 1, 1)",
         false},
        {"INSERT INTO sync_blobs (blob_id, direction, meeting_id, file, created_ms, updated_ms) VALUES ('b', 'sideways', "
         "'m', 'f', 0, 0)",
         false},
    };
    for (const auto& c : cases) EXPECT_EQ(conn.execute(c.sql).has_value(), c.ok) << c.sql;
    EXPECT_EQ(conn.query_opt_text("SELECT state || '/' || priority || '/' || due_all_day FROM follow_ups "
                                  "WHERE id = 'f9'").value(),
              "open/9/0");
    // A collection that meetings point to cannot go while foreign keys are on.
    ASSERT_TRUE(conn.execute("UPDATE meetings SET collection_id = 'col_work' WHERE id = ?", {m}));
    EXPECT_FALSE(conn.execute("DELETE FROM collections WHERE id = 'col_work'"));
  });
}

TEST(Db, DeletingAMeetingCascadesToItsOwnedRows) {
  TempDir dir;
  auto db = testing::open_fresh(dir);
  db.with_conn([&](Conn& conn) {
    auto m = insert_meeting(conn);
    ASSERT_TRUE(conn.exec_script(
        "INSERT INTO tracks (id, meeting_id, kind, file) VALUES ('t', '" + m + "', 'mic', 'mic.flac');"
        "INSERT INTO words (meeting_id, track_kind, idx, start_ms, end_ms, text) VALUES ('" + m +
        "', 'mic', 0, 0, 1, 'hi');"
        "INSERT INTO turns (id, meeting_id, track_kind, start_ms, end_ms, text) VALUES ('u', '" + m +
        "', 'mic', 0, 1, 'hi');"
        "INSERT INTO transcript_fts (meeting_id, turn_id, text) VALUES ('" + m + "', 'u', 'hi');"
        "INSERT INTO handoff_due (meeting_id, finished_at) VALUES ('" + m + "', 1);"
        "INSERT INTO track_blobs (meeting_id, file, blob_id, bytes, sha256, part_bytes, parts) VALUES ('" + m +
        "', 'mix.flac', 'b1', 1, 's', 1, 1);"
        "INSERT INTO follow_ups (id, meeting_id, text) VALUES ('f', '" + m + "', 'todo');"));
    ASSERT_TRUE(conn.execute("DELETE FROM meetings WHERE id = ?", {m}));
    for (const char* table : {"tracks", "words", "turns", "transcript_fts", "handoff_due", "track_blobs"})
      EXPECT_EQ(count(conn, std::string("SELECT count(*) FROM ") + table), 0) << table;
    EXPECT_EQ(count(conn, "SELECT count(*) FROM follow_ups"), 1);
    // The blob the meeting used is queued for removal from the relay.
    EXPECT_EQ(count(conn, "SELECT count(*) FROM sync_blobs WHERE blob_id = 'b1' AND direction = 'delete'"), 1);
  });
}

TEST(Db, ReRunnableMigrationsChangeNothingTheSecondTime) {
  TempDir dir;
  auto db = testing::open_fresh(dir);
  db.with_conn([&](Conn& conn) {
    insert_meeting(conn);
    auto schema = conn.query_opt_text("SELECT group_concat(sql, ';') FROM sqlite_master").value();
    for (int n : {7, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19})
      ASSERT_TRUE(conn.exec_script(migrations::scripts()[static_cast<std::size_t>(n - 1)])) << n;
    EXPECT_EQ(conn.query_opt_text("SELECT group_concat(sql, ';') FROM sqlite_master").value(), schema);
    EXPECT_EQ(count(conn, "SELECT count(*) FROM meetings"), 1);
  });
}

// The meetings whose indexed title or summary words hold the query.
std::vector<std::string> text_index_finds(Conn& conn, const std::string& query) {
  return conn
      .query_all(
          "SELECT k.meeting_id FROM meeting_text_fts JOIN meeting_text_keys k ON k.key = meeting_text_fts.rowid "
          "WHERE meeting_text_fts MATCH ?1 ORDER BY k.meeting_id",
          {query}, [](const Row& row) { return row.text(0); })
      .value();
}

TEST(Db, TheTitleAndSummaryIndexFollowsEveryWriteToTheMeetings) {
  TempDir dir;
  auto db = testing::open_fresh(dir);
  db.with_conn([&](Conn& conn) {
    const std::vector<std::string> none;
    const auto m = insert_meeting(conn);
    const std::vector<std::string> just_m{m};
    ASSERT_TRUE(conn.execute("UPDATE meetings SET title = 'Budget **re**view', summary_md = 'We **agreed**' WHERE id = ?1",
                             {m}));
    // Indexed as the search reads it: bold marks inside a word leave one word.
    EXPECT_EQ(text_index_finds(conn, "review"), just_m);
    EXPECT_EQ(text_index_finds(conn, "summary : agreed"), just_m);
    EXPECT_EQ(text_index_finds(conn, "re"), none);

    ASSERT_TRUE(conn.execute("UPDATE meetings SET title = 'Hiring plan' WHERE id = ?1", {m}));
    EXPECT_EQ(text_index_finds(conn, "review"), none);
    EXPECT_EQ(text_index_finds(conn, "title : hiring"), just_m);
    EXPECT_EQ(text_index_finds(conn, "agreed"), just_m);
    const auto key = count(conn, "SELECT key FROM meeting_text_keys");
    ASSERT_TRUE(conn.execute("UPDATE meetings SET status = 'failed', title = 'Hiring plan' WHERE id = ?1", {m}));
    EXPECT_EQ(count(conn, "SELECT key FROM meeting_text_keys"), key);  // nothing it holds changed

    // A replaced row is indexed once, with its new words.
    ASSERT_TRUE(conn.execute(
        "INSERT OR REPLACE INTO meetings (id, title, started_at, source, origin_device, status) "
        "VALUES (?1, 'Roadmap', 5, 'import', 'dev', 'ready')",
        {m}));
    EXPECT_EQ(text_index_finds(conn, "roadmap"), just_m);
    EXPECT_EQ(text_index_finds(conn, "hiring OR agreed"), none);
    EXPECT_EQ(count(conn, "SELECT count(*) FROM meeting_text_fts"), 1);

    ASSERT_TRUE(conn.execute("DELETE FROM meetings WHERE id = ?1", {m}));
    EXPECT_EQ(count(conn, "SELECT count(*) FROM meeting_text_fts"), 0);
    EXPECT_EQ(count(conn, "SELECT count(*) FROM meeting_text_keys"), 0);
  });
}

TEST(Db, ALibraryFromBeforeTheTitleAndSummaryIndexIsIndexedWhenOpened) {
  TempDir dir;
  create_at_version(dir / "corvane.db", 17);
  std::string m;
  {
    RawDb raw(dir / "corvane.db");
    auto conn = raw.conn();
    m = insert_meeting(conn);
    ASSERT_TRUE(conn.execute("UPDATE meetings SET title = 'Weekly standup', summary_md = 'Ship it' WHERE id = ?1", {m}));
    insert_meeting(conn);
  }
  auto db = Db::open(dir / "corvane.db");
  ASSERT_TRUE(db) << db.error().message();
  db->with_conn([&](Conn& conn) {
    EXPECT_EQ(text_index_finds(conn, "standup ship"), std::vector<std::string>{m});
    EXPECT_EQ(count(conn, "SELECT count(*) FROM meeting_text_keys"), 2);
  });
}

TEST(Db, NowMsIsZeroBefore1970) {
  EXPECT_EQ(unix_ms_from(-5, 0), 0);
  EXPECT_EQ(unix_ms_from(1, 999'999'999), 1999);
  EXPECT_GT(now_ms(), 1'700'000'000'000);
}

}  // namespace
}  // namespace qarn_core
