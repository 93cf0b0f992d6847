#include <fmt/format.h>
#include <gtest/gtest.h>

#include "qarn_core/time/clock.hpp"
#include "test_support.hpp"

namespace qarn_core {
namespace {

using testing::insert_meeting;
using testing::TempDir;

struct Dirty {
  std::string entity;
  std::string id;
  friend bool operator==(const Dirty&, const Dirty&) = default;
};

class ChangeRecording : public ::testing::Test {
 protected:
  void SetUp() override { db_.emplace(testing::open_fresh(dir_)); }

  template <class F>
  void in_conn(F&& f) {
    db_->with_conn([&](Conn& conn) { f(conn); });
  }
  static void enable_sync(Conn& conn) { ASSERT_TRUE(conn.execute("INSERT INTO sync_state (key) VALUES ('enabled')")); }
  static std::vector<Dirty> dirty(Conn& conn) {
    return conn
        .query_all("SELECT entity, entity_id FROM sync_dirty ORDER BY entity, entity_id", {},
                   [](const Row& r) { return Dirty{r.text(0), r.text(1)}; })
        .value();
  }
  static void run(Conn& conn, const std::string& sql) { ASSERT_TRUE(conn.exec_script(sql)) << sql; }

  TempDir dir_;
  std::optional<Db> db_;
};

TEST_F(ChangeRecording, NothingIsRecordedWhileSyncIsOff) {
  in_conn([](Conn& conn) {
    insert_meeting(conn);
    EXPECT_TRUE(dirty(conn).empty());
  });
}

TEST_F(ChangeRecording, InsertingAMeetingRecordsOneRowWithMillisecondTime) {
  in_conn([](Conn& conn) {
    enable_sync(conn);
    auto before = now_ms();
    auto id = insert_meeting(conn);
    auto after = now_ms();
    EXPECT_EQ(dirty(conn), (std::vector<Dirty>{{"meeting", id}}));
    auto at = conn.query_int64("SELECT changed_at FROM sync_dirty").value();
    EXPECT_GE(at, before - 1);
    EXPECT_LE(at, after + 1);
    run(conn, "UPDATE meetings SET title = 'a'; UPDATE meetings SET title = 'b'");
    EXPECT_EQ(dirty(conn).size(), 1u);
  });
}

TEST_F(ChangeRecording, NothingIsRecordedWhileApplying) {
  auto result = db_->with_tx([](Conn& conn) -> Result<void> {
    enable_sync(conn);
    QARN_CHECK(conn.execute("INSERT INTO sync_state (key) VALUES ('applying')"));
    insert_meeting(conn);
    EXPECT_TRUE(dirty(conn).empty());
    QARN_CHECK(conn.execute("DELETE FROM sync_state WHERE key = 'applying'"));
    return {};
  });
  ASSERT_TRUE(result);
}

TEST_F(ChangeRecording, MovingATurnMarksBothMeetings) {
  in_conn([](Conn& conn) {
    auto a = insert_meeting(conn);
    auto b = insert_meeting(conn);
    run(conn, "INSERT INTO turns (id, meeting_id, track_kind, start_ms, end_ms, text) VALUES ('t', '" + a +
                  "', 'mic', 0, 1, 'x')");
    enable_sync(conn);
    run(conn, "UPDATE turns SET meeting_id = '" + b + "' WHERE id = 't'");
    auto expected = std::vector<Dirty>{{"transcript", a}, {"transcript", b}};
    std::sort(expected.begin(), expected.end(), [](auto& x, auto& y) { return x.id < y.id; });
    EXPECT_EQ(dirty(conn), expected);
  });
}

TEST_F(ChangeRecording, IdentityChangesMarkEachMeetingWithThatIdentityOnce) {
  in_conn([](Conn& conn) {
    run(conn,
        "INSERT INTO identities (id, label) VALUES ('i', 'Unknown-0001');"
        "INSERT INTO meeting_speakers (meeting_id, speaker_key, identity_id, state) VALUES "
        "('m1', 'mic:0', 'i', 'unknown'), ('m1', 'sys:0', 'i', 'unknown'), ('m2', 'mic:0', 'i', 'unknown')");
    enable_sync(conn);
    run(conn, "UPDATE identities SET label = 'Unknown-0002' WHERE id = 'i'");
    EXPECT_EQ(dirty(conn), (std::vector<Dirty>{{"meeting_speakers", "m1"}, {"meeting_speakers", "m2"}}));
  });
}

TEST_F(ChangeRecording, LaterTablesSkipNullKeys) {
  in_conn([](Conn& conn) {
    enable_sync(conn);
    run(conn,
        "INSERT INTO import_sources (content_hash, source_path, kind, meeting_id, imported_at) "
        "VALUES ('h', '/x', 'note', NULL, 0);"
        "UPDATE import_sources SET source_path = '/y'; DELETE FROM import_sources");
    EXPECT_TRUE(dirty(conn).empty());
    run(conn, "INSERT INTO dictations (id, created_at, text, output, audio_ms, latency_ms) VALUES ('d', 0, 't', "
              "'copy', 1, 1)");
    EXPECT_EQ(dirty(conn), (std::vector<Dirty>{{"dictation", "d"}}));
  });
}

// The outer statement's conflict clause must neither keep the old time nor
// make the user's own write fail on the already-listed pair.
TEST_F(ChangeRecording, EveryConflictClauseOfTheWriteMovesAListedEntitysTime) {
  std::string id;
  in_conn([&](Conn& conn) {
    enable_sync(conn);
    id = insert_meeting(conn);
  });
  for (const char* clause : {"OR IGNORE", "OR ABORT", "OR FAIL", "OR ROLLBACK", "OR REPLACE", ""}) {
    SCOPED_TRACE(clause);
    const auto out = testing::sqlite_shell(
        dir_, fmt::format("DELETE FROM meetings WHERE id = '{0}';\n"
                          "UPDATE sync_dirty SET changed_at = 0;\n"
                          "INSERT {1} INTO meetings (id, started_at, source, origin_device, status, created_at, "
                          "updated_at) VALUES ('{0}', 1000, 'import', 'dev', 'ready', 1, 1);\n"
                          "SELECT count(*) FROM meetings WHERE id = '{0}';\n"
                          "SELECT entity, changed_at > 0 FROM sync_dirty WHERE entity_id = '{0}';",
                          id, clause));
    EXPECT_EQ(out, "1\nmeeting|1\n");
  }
}

TEST_F(ChangeRecording, BlobRemovalIsQueuedOnlyForTheLastUserAndCalledOffOnReuse) {
  in_conn([](Conn& conn) {
    auto a = insert_meeting(conn);
    auto b = insert_meeting(conn);
    auto blob = [&](const std::string& m, const std::string& file) {
      run(conn, "INSERT INTO track_blobs (meeting_id, file, blob_id, bytes, sha256, part_bytes, parts) VALUES ('" +
                    m + "', '" + file + "', 'shared', 1, 's', 1, 1)");
    };
    auto queued = [&] {
      return conn.query_int64("SELECT count(*) FROM sync_blobs WHERE blob_id = 'shared' AND direction = 'delete'")
          .value();
    };
    blob(a, "mix.flac");
    blob(b, "mix.flac");
    run(conn, "DELETE FROM track_blobs WHERE meeting_id = '" + a + "'");
    EXPECT_EQ(queued(), 0) << "another row still uses the blob";
    run(conn, "DELETE FROM track_blobs WHERE meeting_id = '" + b + "'");
    EXPECT_EQ(queued(), 1) << "queued even with sync off";
    blob(a, "mix.flac");
    EXPECT_EQ(queued(), 0) << "reuse calls the queued removal off";
  });
}

TEST_F(ChangeRecording, EditingASeededCollectionDropsItsBaseline) {
  in_conn([](Conn& conn) {
    run(conn, "UPDATE collections SET name = 'Job' WHERE id = 'col_work'");
    EXPECT_EQ(conn.query_int64("SELECT count(*) FROM entity_versions WHERE entity_id = 'col_work'").value(), 0);
    EXPECT_EQ(conn.query_int64("SELECT count(*) FROM entity_versions WHERE entity_id = 'col_personal'").value(), 1);
  });
}

TEST_F(ChangeRecording, FreshDatabaseWithSyncLaterListsNoSeededCollection) {
  in_conn([](Conn& conn) {
    enable_sync(conn);
    ASSERT_TRUE(conn.exec_script(migrations::scripts()[13]));  // migration 14 marks seed-baseline rows only
    EXPECT_TRUE(dirty(conn).empty());
  });
}

TEST(SeedBaseline, UpgradedDatabaseWithSyncOnListsSeededCollectionsAtTimeZero) {
  TempDir dir;
  testing::create_at_version(dir / "corvane.db", 13);
  {
    testing::RawDb raw(dir / "corvane.db");
    ASSERT_TRUE(raw.conn().execute("INSERT INTO sync_state (key) VALUES ('enabled')"));
  }
  auto db = testing::open_fresh(dir);
  db.with_conn([](Conn& conn) {
    EXPECT_EQ(conn.query_int64("SELECT count(*) FROM sync_dirty WHERE entity = 'collection' AND changed_at = 0")
                  .value(),
              2);
  });
}

}  // namespace
}  // namespace qarn_core
