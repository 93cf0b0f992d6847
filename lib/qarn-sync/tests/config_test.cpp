#include <gtest/gtest.h>

#include "qarn_core/db/db.hpp"
#include "qarn_sync/config.hpp"
#include "qarn_sync/transport.hpp"
#include "temp_dir.hpp"

namespace qarn_sync {
namespace {

class SavedSyncConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = qarn_core::Db::open(dir_ / "corvane.db");
    ASSERT_TRUE(opened) << opened.error().debug();
    db_.emplace(std::move(*opened));
  }

  void save(std::string_view key, std::optional<std::string> value) {
    auto done = db_->with_conn([&](qarn_core::Conn& conn) {
      return conn.execute("INSERT OR REPLACE INTO sync_state (key, value) VALUES (?1, ?2)", {key, value});
    });
    ASSERT_TRUE(done) << done.error().debug();
  }

  qarn_test::TempDir dir_;
  std::optional<qarn_core::Db> db_;
};

TEST_F(SavedSyncConfig, NothingSavedIsNoConfigurationAndAnyRowChangesTheStamp) {
  save("recordings_mode", "off");
  auto none = SyncConfig::load(dir_.path(), *db_);
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_FALSE(*none);
  auto empty = SyncConfig::stamp(*db_);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, ConfigStamp{});

  save("method", "relay");
  save("relay_url", "https://relay.example");
  save("enabled", std::nullopt);
  auto saved = SyncConfig::load(dir_.path(), *db_);
  ASSERT_TRUE(saved && *saved);
  EXPECT_EQ((*saved)->method, "relay");
  EXPECT_EQ((*saved)->relay_url, "https://relay.example");
  auto stamped = SyncConfig::stamp(*db_);
  ASSERT_TRUE(stamped);
  EXPECT_EQ(stamped->method, "relay");
  EXPECT_EQ(stamped->enabled, std::nullopt);

  save("config_gen", "2");
  EXPECT_NE(*SyncConfig::stamp(*db_), *stamped);

  auto refused = transport::open(**saved, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "This way of syncing is not available yet.");
}

TEST_F(SavedSyncConfig, RowsWithoutAMethodAreADamagedConfiguration) {
  save("device_id", "D1");
  auto damaged = SyncConfig::load(dir_.path(), *db_);
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().message(), "The saved sync configuration names no way of syncing.");
}

}  // namespace
}  // namespace qarn_sync
