#include <gtest/gtest.h>

#include <string>

#include "lib/qarn-core/tests/pipeline_log_capture.hpp"
#include "lib/qarn-core/tests/test_support.hpp"
#include "qarn_sync/outbox.hpp"
#include "qarn_sync/selection.hpp"
#include "qarn_sync/settings_sync.hpp"

namespace qarn_sync::settings_sync {
namespace settings_flow_test {

using qarn_core::testing::TempDir;

// The app's device-free subset held in memory.
class MemorySink final : public SettingsSink {
 public:
  explicit MemorySink(std::string_view subset) : files(Json::parse(subset)) {}

  std::optional<Json> current() override { return files; }
  Json defaults() override { return subset(Json::object(), Json::object()); }
  qarn_support::Result<void, std::string> merge(const Json& values) override {
    ++merges;
    if (refuse) return std::unexpected(std::string("disk full"));
    for (auto file : {"settings", "brain"}) (void)settings_sync::merge(files[file], values, file);
    return {};
  }
  std::vector<std::string> take_replaced() override {
    return std::exchange(replaced, false) ? std::vector<std::string>{"settings"} : std::vector<std::string>{};
  }
  void give_back_replaced(const std::vector<std::string>& keys) override {
    if (std::find(keys.begin(), keys.end(), "settings") != keys.end()) replaced = true;
  }

  Json files;
  bool refuse = false;
  bool replaced = false;
  int merges = 0;
};

class SettingsDevice : public ::testing::Test {
 protected:
  std::string shell(const std::string& sql) { return qarn_core::testing::sqlite_shell(dir_, sql); }
  std::optional<std::string> state(std::string_view key) {
    return db_.with_conn([&](qarn_core::Conn& conn) { return outbox::state_get(conn, key); }).value();
  }
  std::optional<Json> row() {
    return db_.with_conn([](qarn_core::Conn& conn) { return stored(conn); }).value();
  }
  bool publish(MemorySink& sink) {
    auto done = publish_current(db_, sink);
    EXPECT_TRUE(done) << done.error().message();
    return done.value_or(false);
  }
  void deliver_to(MemorySink& sink) {
    auto done = deliver(db_, sink);
    EXPECT_TRUE(done) << done.error().message();
  }
  // The row as applying a remote op writes it: quietly, no change to push.
  void land(const Json& body) {
    auto done = db_.with_tx([&](qarn_core::Conn& conn) -> Result<void> {
      QARN_CHECK(outbox::state_set(conn, "applying", "1"));
      QARN_CHECK(conn.execute("INSERT OR REPLACE INTO device_free_settings (id, body, updated_at) VALUES (?1, ?2, 1)",
                              {kRowId, canonical(body)}));
      return outbox::state_delete(conn, "applying");
    });
    ASSERT_TRUE(done) << done.error().message();
  }
  void keep_stale(const Json& body) {
    Json row = Json::object();
    row["id"] = "settings";
    row["body"] = canonical(body);  // the snapshot carries the column's text
    Json snapshot = Json::object();
    snapshot["tables"]["device_free_settings"] = Json::array({row});
    auto done = db_.with_tx([&](qarn_core::Conn& conn) { return keep_stale_in(conn, snapshot); });
    ASSERT_TRUE(done) << done.error().message();
  }

  TempDir dir_;
  qarn_core::Db db_ = qarn_core::testing::open_fresh(dir_);
};

TEST_F(SettingsDevice, PublishingTwiceWithoutAnEditWritesTheRowOnce) {
  shell("INSERT INTO sync_state (key, value) VALUES ('enabled', '1');");
  MemorySink sink(R"({"settings":{"theme":"dark","lexicon":["diarization"]},"brain":{}})");
  EXPECT_TRUE(publish(sink));
  const std::string written = shell("SELECT updated_at FROM device_free_settings;");
  EXPECT_EQ(shell("SELECT entity || ' ' || entity_id FROM sync_dirty;"), "device_free_settings settings\n");
  EXPECT_EQ(state(keys::kMerged), canonical(*row()));
  // The first exchange does not take the theme; the vocabulary joins unclocked.
  EXPECT_EQ(canonical(*row()), R"({"brain":{"customTemplates":[]},"settings":{"lexicon":["diarization"]}})");

  EXPECT_FALSE(publish(sink));
  EXPECT_EQ(shell("SELECT updated_at FROM device_free_settings;"), written);

  sink.files["settings"]["theme"] = "light";
  EXPECT_TRUE(publish(sink));
  EXPECT_EQ((*row())["settings"]["theme"], "light");
  EXPECT_GT((*row())["clock"]["theme"].get<std::int64_t>(), 0);
}

TEST_F(SettingsDevice, AnEmptyAppPublishesNothing) {
  MemorySink sink(R"({"settings":{},"brain":{}})");
  EXPECT_FALSE(publish(sink));
  EXPECT_EQ(row(), std::nullopt);
}

TEST_F(SettingsDevice, PublishingFoldsInAPendingRemoteBodyWithoutCallingItMerged) {
  MemorySink sink(R"({"settings":{"lexicon":["mine"]},"brain":{}})");
  land(Json::parse(R"({"settings":{"lexicon":["theirs"]},"clock":{"lexicon":{"theirs":{"gone":false,"t":9}}}})"));
  EXPECT_TRUE(publish(sink));
  EXPECT_EQ((*row())["settings"]["lexicon"], Json::parse(R"(["theirs","mine"])"));
  EXPECT_EQ(state(keys::kMerged), std::nullopt);
  // The app has not taken it yet, so the row is still offered.
  EXPECT_TRUE(incoming(db_).value());
}

TEST_F(SettingsDevice, AFailedMergeOffersTheSameBodyAgain) {
  MemorySink sink(R"({"settings":{"lexicon":[]},"brain":{}})");
  EXPECT_FALSE(publish(sink));
  qarn_core::pipeline::testing_support::LogCapture log;
  land(Json::parse(R"({"settings":{"lexicon":["w"]},"clock":{"lexicon":{"w":{"gone":false,"t":9}}}})"));
  sink.refuse = true;
  sink.replaced = true;
  deliver_to(sink);
  EXPECT_TRUE(log.contains("sync: settings from another device were not merged yet: disk full"));
  EXPECT_TRUE(incoming(db_).value());

  sink.refuse = false;
  deliver_to(sink);
  EXPECT_EQ(sink.files["settings"]["lexicon"], Json::parse(R"(["w"])"));
  EXPECT_EQ(incoming(db_).value(), std::nullopt);
  deliver_to(sink);
  EXPECT_EQ(sink.merges, 2);
}

TEST_F(SettingsDevice, AnOutvotedBodyThatAddsAnEntryIsDeliveredAnyway) {
  MemorySink sink(R"({"settings":{"lexicon":[]},"brain":{}})");
  land(Json::parse(R"({"settings":{"lexicon":["a"]},"clock":{"lexicon":{"a":{"gone":false,"t":9}}}})"));
  deliver_to(sink);

  // Nothing beyond the row: nothing kept.
  keep_stale(Json::parse(R"({"settings":{"lexicon":["a"]},"clock":{"lexicon":{"a":{"gone":false,"t":3}}}})"));
  EXPECT_EQ(state(keys::kStale), std::nullopt);
  EXPECT_EQ(incoming(db_).value(), std::nullopt);

  keep_stale(Json::parse(R"({"settings":{"lexicon":["b"]},"clock":{"lexicon":{"b":{"gone":false,"t":3}}}})"));
  ASSERT_TRUE(state(keys::kStale));
  deliver_to(sink);
  EXPECT_EQ(sink.files["settings"]["lexicon"], Json::parse(R"(["a","b"])"));
  EXPECT_EQ(state(keys::kStale), std::nullopt);
  EXPECT_FALSE((*row())["settings"]["lexicon"].dump().contains("b")) << "the row itself is not rewritten here";
  // The plain row once more, then quiet.
  deliver_to(sink);
  EXPECT_EQ(incoming(db_).value(), std::nullopt);
  EXPECT_EQ(sink.files["settings"]["lexicon"], Json::parse(R"(["a","b"])"));
  // The next publish carries the entry on.
  EXPECT_TRUE(publish(sink));
  EXPECT_EQ((*row())["settings"]["lexicon"], Json::parse(R"(["a","b"])"));
}

TEST_F(SettingsDevice, ForgettingTheHistoryLeavesAFreshDeviceAndTheApplyingFlagAsFound) {
  shell("INSERT INTO sync_state (key, value) VALUES ('enabled', '1');");
  MemorySink sink(R"({"settings":{"lexicon":["a"]},"brain":{}})");
  EXPECT_TRUE(publish(sink));
  auto forget = [&] {
    auto done = db_.with_tx([](qarn_core::Conn& conn) { return selection::forget_cursor_in(conn); });
    ASSERT_TRUE(done) << done.error().message();
  };
  forget();
  EXPECT_EQ(shell("SELECT COUNT(*) FROM device_free_settings;"), "0\n");
  EXPECT_EQ(shell("SELECT key FROM sync_state ORDER BY key;"), "enabled\n");
  EXPECT_EQ(shell("SELECT COUNT(*) FROM sync_dirty;"), "0\n");

  EXPECT_TRUE(publish(sink));
  shell("INSERT INTO sync_state (key, value) VALUES ('applying', '1');");
  forget();
  EXPECT_EQ(shell("SELECT key FROM sync_state ORDER BY key;"), "applying\nenabled\n");
}

}  // namespace settings_flow_test
}  // namespace qarn_sync::settings_sync
