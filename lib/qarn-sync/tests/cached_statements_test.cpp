#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/qarn-core/tests/test_support.hpp"
#include "lib/qarn-sync/src/cached_statements.hpp"

namespace qarn_sync::cached {
namespace {

using qarn_core::testing::TempDir;

constexpr std::string_view kPut = "INSERT INTO notes (k, v) VALUES (?1, ?2)";
constexpr std::string_view kGet = "SELECT v FROM notes WHERE k = ?1";
constexpr std::string_view kFrom = "SELECT k FROM notes WHERE k >= ?1 ORDER BY k";

qarn_core::Db library_with_notes(const TempDir& dir, std::string_view values) {
  auto db = qarn_core::testing::open_fresh(dir);
  auto made = db.with_conn([&](qarn_core::Conn& conn) {
    return conn.exec_script("CREATE TABLE notes (k TEXT PRIMARY KEY, v TEXT); INSERT INTO notes (k, v) VALUES " +
                            std::string(values));
  });
  EXPECT_TRUE(made) << made.error().message();
  return db;
}

TEST(CachedStatements, ALentStatementRunsAgainWithNewValuesAlsoAfterAFailedRun) {
  TempDir dir;
  auto db = library_with_notes(dir, "('a', '1')");
  Cache cache;
  Lend lend(cache);
  auto checked = db.with_conn([&](qarn_core::Conn& conn) -> qarn_core::Result<void> {
    EXPECT_EQ(QARN_TRY(execute(conn, kPut, {"b", "2"})), 1);
    EXPECT_FALSE(execute(conn, kPut, {"a", "again"}));  // the key is taken
    EXPECT_EQ(QARN_TRY(execute(conn, kPut, {"c", "3"})), 1);
    EXPECT_EQ(QARN_TRY(query_opt_text(conn, kGet, {"a"})), "1");
    EXPECT_EQ(QARN_TRY(query_opt_text(conn, kGet, {"c"})), "3");
    EXPECT_EQ(QARN_TRY(query_opt_text(conn, kGet, {"z"})), std::nullopt);
    EXPECT_TRUE(QARN_TRY(exists(conn, kGet, {"b"})));
    EXPECT_FALSE(QARN_TRY(exists(conn, kGet, {"y"})));
    return {};
  });
  ASSERT_TRUE(checked) << checked.error().message();
}

TEST(CachedStatements, AStatementUsedInsideItsOwnRowsRunsAFreshOne) {
  TempDir dir;
  auto db = library_with_notes(dir, "('a', '1'), ('b', '2'), ('c', '3')");
  Cache cache;
  Lend lend(cache);
  std::vector<std::string> seen;
  auto walked = db.with_conn([&](qarn_core::Conn& conn) {
    return each(conn, kFrom, {"a"}, [&](const qarn_core::Row& row) -> qarn_core::Result<void> {
      int after = 0;
      QARN_CHECK(each(conn, kFrom, {row.text(0)}, [&](const qarn_core::Row&) { ++after; }));
      seen.push_back(row.text(0) + std::to_string(after));
      return {};
    });
  });
  ASSERT_TRUE(walked) << walked.error().message();
  EXPECT_EQ(seen, (std::vector<std::string>{"a3", "b2", "c1"}));
}

TEST(CachedStatements, ACacheLentForOneLibraryLeavesAnotherAlone) {
  TempDir first_dir;
  TempDir second_dir;
  auto first = library_with_notes(first_dir, "('a', 'first')");
  auto second = library_with_notes(second_dir, "('a', 'second')");
  Cache cache;
  Lend lend(cache);
  for (auto [db, expected] : {std::pair{&first, "first"}, std::pair{&second, "second"}, std::pair{&first, "first"}}) {
    auto read = db->with_conn([&](qarn_core::Conn& conn) { return query_opt_text(conn, kGet, {"a"}); });
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, expected);
  }
}

}  // namespace
}  // namespace qarn_sync::cached
