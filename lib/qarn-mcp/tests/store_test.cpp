#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/runtime/lease.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_mcp/store/routines.hpp"
#include "qarn_mcp/store/store.hpp"
#include "temp_dir.hpp"

namespace qarn_mcp::store {
namespace {

using qarn_test::TempDir;

std::shared_ptr<qarn_core::Db> store_test_library(const TempDir& dir) {
  auto db = qarn_core::Db::open(dir / "corvane.db");
  if (!db) throw std::runtime_error(db.error().message());
  return std::make_shared<qarn_core::Db>(std::move(*db));
}

void store_test_write(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path) << text;
}

TEST(McpStoreRoutines, NormalizeIdUpperCasesUlidsAndPassesEverythingElseTrimmed) {
  const struct {
    std::string text;
    std::string id;
  } cases[] = {
      {"  01hz8x9k2m4n6p8q0r2s4t6v8w\t", "01HZ8X9K2M4N6P8Q0R2S4T6V8W"},
      {"01HZ8X9K2M4N6P8Q0R2S4T6V8W", "01HZ8X9K2M4N6P8Q0R2S4T6V8W"},
      // 26 characters, but no ULID: U and L are not in the alphabet, and the
      // first character cannot be above 7.
      {" 01hz8x9k2m4n6p8q0r2s4t6vuw ", "01hz8x9k2m4n6p8q0r2s4t6vuw"},
      {"81hz8x9k2m4n6p8q0r2s4t6v8w", "81hz8x9k2m4n6p8q0r2s4t6v8w"},
      {"\u00a0Ada Lovelace ", "Ada Lovelace"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_id(c.text), c.id) << c.text;
}

TEST(McpStoreRoutines, AndListJoinsWithCommasAndOneAnd) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(and_list(Names{}), "");
  EXPECT_EQ(and_list(Names{"title"}), "title");
  EXPECT_EQ(and_list(Names{"title", "topics"}), "title and topics");
  EXPECT_EQ(and_list(Names{"title", "format label", "topics", "collection"}),
            "title, format label, topics and collection");
}

TEST(McpStoreRoutines, ReceiptIsAnOtherActionWithoutRunInTheCallersTransaction) {
  TempDir dir;
  auto db = store_test_library(dir);
  auto meeting = qarn_core::repo::MeetingRepo(*db).create({.started_at = 1000, .origin_device = "dev"});
  ASSERT_TRUE(meeting);

  auto written = db->with_tx([&](qarn_core::Conn& conn) -> qarn_core::Result<void> {
    QARN_CHECK(record_receipt(conn, {"Changed the meeting title", "meeting:X", "claude", std::nullopt, 42}));
    return record_receipt(conn, {"Filed a task", "task:Y", "codex", meeting->id, 43});
  });
  ASSERT_TRUE(written) << written.error().message();
  // A receipt whose change fails goes with it.
  auto failed = db->with_tx([&](qarn_core::Conn& conn) -> qarn_core::Result<void> {
    QARN_CHECK(record_receipt(conn, {"Lost", "x", "claude", std::nullopt, 44}));
    return qarn_core::fail(qarn_core::Error::invalid("the change failed"));
  });
  ASSERT_FALSE(failed);

  auto rows = db->with_conn([](qarn_core::Conn& conn) {
    return conn.query_all(
        "SELECT meeting_id IS NULL, run_id IS NULL, kind, description, ref, created_at, created_by, length(id) "
        "FROM agent_actions ORDER BY created_at",
        {}, [](const qarn_core::Row& r) {
          return std::tuple(r.boolean(0), r.boolean(1), r.text(2), r.text(3), r.text(4), r.int64(5), r.text(6),
                            r.int64(7));
        });
  });
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0], std::tuple(true, true, std::string("other"), std::string("Changed the meeting title"),
                                   std::string("meeting:X"), std::int64_t{42}, std::string("claude"), std::int64_t{26}));
  EXPECT_FALSE(std::get<0>((*rows)[1]));
}

TEST(McpStoreError, LibraryFailuresBecomeTheStoreFailureSentence) {
  StoreError error = qarn_core::Error::sqlite(5, 5, "database is locked");
  EXPECT_EQ(error.kind(), StoreError::Kind::Failed);
  EXPECT_EQ(error.message(), "The meeting store failed: database error: database is locked.");
}

TEST(McpCoreStore, OpenRefusesAFolderWithoutALibraryAndCreatesNothing) {
  TempDir dir;
  const auto folder = dir / "Mistyped";
  auto opened = CoreStore::open(folder);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), "io error: No such file or directory");
  EXPECT_EQ(opened.error().log_text(),
            "io error: " + (folder / "corvane.db").string() + ": No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(McpCoreStore, DeviceNameComesFromSettingsAndIsEmptyWhenItCannotBeRead) {
  const struct {
    const char* settings;  // none: no settings.json
    std::string device_name;
  } cases[] = {
      {R"({"device_name": "Studio Mac", "work_pc_mode": false})", "Studio Mac"},
      {R"({"device_name": 7})", ""},
      {R"({"theme": "dark"})", ""},
      {"not json", ""},
      {nullptr, ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    store_test_library(dir);
    if (c.settings) store_test_write(dir / "settings.json", c.settings);
    auto opened = CoreStore::open(dir.path());
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ(opened->device_name(), c.device_name) << (c.settings ? c.settings : "no settings");
    EXPECT_EQ(opened->data_dir(), dir.path());
  }
}

TEST(McpCoreStore, BuildersReplaceClaimClockAndLease) {
  TempDir dir;
  CoreStore store(store_test_library(dir), dir.path());
  EXPECT_FALSE(store.claim());
  EXPECT_TRUE(std::dynamic_pointer_cast<qarn_core::LocalLease>(store.lease()));
  EXPECT_EQ(store.device_name(), "");

  store = std::move(store).with_claim("  ABC123  ");
  ASSERT_TRUE(store.claim());
  EXPECT_EQ(store.claim()->text(), "ABC123");
  store = std::move(store).with_claim(" \t ");
  EXPECT_FALSE(store.claim());

  auto clock = std::make_shared<qarn_core::ManualClock>(1234);
  auto lease = std::make_shared<qarn_core::UnavailableLease>();
  store = std::move(store).with_clock(clock).with_lease(lease);
  EXPECT_EQ(store.clock()->now_ms(), 1234);
  EXPECT_EQ(store.lease(), lease);
}

TEST(McpCoreStore, MeetingIsReadAfreshAndAnUnknownIdNamesTheFindingTools) {
  TempDir dir;
  auto db = store_test_library(dir);
  CoreStore store(db, dir.path());
  auto missing = store.meeting("01HZ8X9K2M4N6P8Q0R2S4T6V8W");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), StoreError::not_found("No meeting has the id 01HZ8X9K2M4N6P8Q0R2S4T6V8W. Use "
                                                   "list_meetings or search_meetings to find it."));

  auto created = qarn_core::repo::MeetingRepo(*db).create({.title = "Standup", .origin_device = "dev"});
  ASSERT_TRUE(created);
  auto found = store.meeting(created->id);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->title, "Standup");
}

}  // namespace
}  // namespace qarn_mcp::store
