// The group's devices through the real command table, with the test relay
// behind a running sync whose loop stays quiet (so that the relay's log
// holds only what the commands sent): a rename is saved trimmed and sent,
// the server's answer to it is only logged, and a removal never takes this
// device itself and forgets what the handle knew of the group.
#include <gtest/gtest.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "app_test_support.hpp"
#include "corvane/sync/sync_handle.hpp"
#include "corvane/sync/sync_setup.hpp"
#include "page_call.hpp"
#include "qarn_sync/client.hpp"
#include "relay/test_relay.hpp"

namespace corvane::commands::sync {
namespace sync_devices_test {

using corvane::testing::MemoryLog;
using corvane::testing::TempDir;
using nlohmann::json;
using std::chrono::steady_clock;

constexpr std::string_view kNameRule = "A device name must be 1 to 64 characters.";

class SyncDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = qarn_test::TestRelay::start_plain(relay_dir_.path());
    ASSERT_TRUE(started) << started.error();
    relay_ = std::move(*started);
    auto opened = qarn_core::Db::open(dir_.path() / "corvane.db");
    ASSERT_TRUE(opened);
    db_ = std::make_shared<qarn_core::Db>(std::move(*opened));
    // The client exists but never pulls on its own.
    LoopRunner quiet = [](std::shared_ptr<qarn_sync::client::SyncClient>, qarn_sync::client::CancelToken token) {
      return qarn_sync::client::until_cancelled(std::move(token));
    };
    handle_ = SyncHandle::make(db_, dir_.path(), std::make_shared<SwitchLease>(), {.loop = std::move(quiet)});
    handle_->start_saved();
    app_.states().manage(handle_);
  }
  void TearDown() override {
    handle_->stop(kQuitStopLimit);
    relay_->stop();
  }

  json call(std::string_view command, const json& args) { return corvane::testing::page_call(app_, command, args); }

  // This device joins the relay as "Desk" and sync runs.
  void connect() {
    desk_ = relay_->add_device("Desk");
    auto config = qarn_sync::SyncConfig::first_device(dir_.path(), *db_, relay_->url(), desk_.id,
                                                      qarn_sync::Token(desk_.token));
    ASSERT_TRUE(config) << config.error().message();
    ASSERT_TRUE(handle_->save_and_start(std::move(*config)));
    relay_->clear_requests();
  }

  // What the commands asked about devices, as "METHOD target body".
  std::vector<std::string> device_requests() const {
    std::vector<std::string> out;
    for (const auto& r : relay_->requests())
      if (r.target.starts_with("/v1/devices")) out.push_back(r.method + " " + r.target + " " + r.body);
    return out;
  }

  std::optional<std::string> saved_name() const { return qarn_sync::SyncConfig::device_name(*db_).value(); }

  // A fresh device list the handle holds as if an overview had just read
  // it; whether it is still there.
  void cache_devices() {
    auto [lock, state] = handle_->inner();
    state->device_cache = DeviceCache{steady_clock::now(), "planted", {{.device_id = desk_.id, .name = "Desk"}}};
  }
  bool planted_cache_kept() {
    auto [lock, state] = handle_->inner();
    return state->device_cache && state->device_cache->key == "planted";
  }

  TempDir relay_dir_;
  TempDir dir_;
  std::unique_ptr<qarn_test::TestRelay> relay_;
  std::shared_ptr<qarn_core::Db> db_;
  corvane::testing::RecordingApp app_;
  std::shared_ptr<SyncHandle> handle_;
  qarn_test::RelayDevice desk_;
};

TEST_F(SyncDevices, ARenameIsSavedTrimmedAndSentWhileSyncRuns) {
  // Sync off: saved, nobody asked.
  ASSERT_TRUE(call("sync_rename_device", {{"name", "Old desk"}})["ok"]);
  EXPECT_EQ(saved_name(), "Old desk");
  EXPECT_TRUE(relay_->requests().empty());

  connect();
  cache_devices();
  const json renamed = call("sync_rename_device", {{"name", "  Studio Mac \t"}});
  ASSERT_TRUE(renamed["ok"]) << renamed.dump();
  EXPECT_EQ(saved_name(), "Studio Mac");
  EXPECT_EQ(renamed["value"]["thisDevice"], json({{"id", desk_.id}, {"name", "Studio Mac"}}));
  const std::vector<std::string> sent = device_requests();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front(), "PATCH /v1/devices/" + desk_.id + R"( {"name":"Studio Mac"})");
  EXPECT_FALSE(planted_cache_kept());

  // Characters count, not bytes.
  const std::string wide = [] {
    std::string s;
    for (int i = 0; i < 64; ++i) s += "é";
    return s;
  }();
  ASSERT_TRUE(call("sync_rename_device", {{"name", wide}})["ok"]);
  EXPECT_EQ(saved_name(), wide);

  relay_->clear_requests();
  for (const std::string refused : {std::string(65, 'n'), std::string("   "), std::string("Kitchen\tLaptop"),
                                    std::string("Kitchen\nLaptop"), std::string()}) {
    EXPECT_EQ(call("sync_rename_device", {{"name", refused}}), json({{"ok", false}, {"error", kNameRule}}))
        << refused;
  }
  EXPECT_EQ(saved_name(), wide);
  EXPECT_TRUE(device_requests().empty());
}

TEST_F(SyncDevices, TheServersAnswerToARenameIsOnlyLogged) {
  MemoryLog& log = MemoryLog::install();
  connect();

  relay_->fail({.method = "PATCH", .path_prefix = "/v1/devices/", .status = 405});
  ASSERT_TRUE(call("sync_rename_device", {{"name", "Laptop"}})["ok"]);
  EXPECT_EQ(log.matching("sync: the server keeps its own device names").size(), 1u);

  relay_->fail({.method = "PATCH", .path_prefix = "/v1/devices/", .status = 500, .body = R"({"error":"disk full"})"});
  ASSERT_TRUE(call("sync_rename_device", {{"name", "Laptop 2"}})["ok"]);
  EXPECT_EQ(log.matching("WARN corvane::commands::sync: sync: rename not sent (relay refused)").size(), 1u);

  relay_->fail({.method = "PATCH", .path_prefix = "/v1/devices/", .delay = std::chrono::seconds(20)});
  const auto asked_at = steady_clock::now();
  ASSERT_TRUE(call("sync_rename_device", {{"name", "Laptop 3"}})["ok"]);
  const auto waited = steady_clock::now() - asked_at;
  EXPECT_GE(waited, std::chrono::milliseconds(4900));
  EXPECT_LT(waited, std::chrono::seconds(10));
  EXPECT_EQ(saved_name(), "Laptop 3");
  EXPECT_EQ(log.matching("sync: rename not sent (no answer in time)").size(), 1u);
}

TEST_F(SyncDevices, ARemovalNeverTakesThisDeviceAndForgetsTheGroupsNames) {
  EXPECT_EQ(call("sync_remove_device", {{"id", "Laptop-1"}}), json({{"ok", false}, {"error", kConnectFirst}}));
  connect();
  const auto laptop = relay_->add_device("Laptop");

  EXPECT_EQ(call("sync_remove_device", {{"id", " " + desk_.id + "\n"}}),
            json({{"ok", false}, {"error", "To stop syncing this device, choose Disconnect."}}));
  EXPECT_EQ(call("sync_remove_device", {{"id", "a/b"}}),
            json({{"ok", false}, {"error", "Sync ran into a problem on this device. It tries again on its own."}}));
  EXPECT_TRUE(device_requests().empty());

  auto client = handle_->running_client();
  {
    auto [lock, health] = client->health();
    health->names_at = steady_clock::now();
  }
  cache_devices();
  const json removed = call("sync_remove_device", {{"id", " " + laptop.id + " "}});
  ASSERT_TRUE(removed["ok"]) << removed.dump();
  const std::vector<std::string> sent = device_requests();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front(), "DELETE /v1/devices/" + laptop.id + " ");
  EXPECT_FALSE(client->health().second->names_at.has_value());
  std::vector<std::string> listed;
  for (const auto& row : removed["value"]["devices"]) listed.push_back(row["id"]);
  EXPECT_EQ(listed, std::vector<std::string>{desk_.id});
  EXPECT_FALSE(planted_cache_kept());

  // The server has forgotten it already (404): removed all the same.
  EXPECT_TRUE(call("sync_remove_device", {{"id", laptop.id}})["ok"]);

  // A refusal leaves what the handle knows as it was.
  cache_devices();
  relay_->fail({.method = "DELETE", .path_prefix = "/v1/devices/", .status = 500});
  EXPECT_FALSE(call("sync_remove_device", {{"id", laptop.id}})["ok"]);
  EXPECT_TRUE(planted_cache_kept());

  // Saved, but the loop is stopped by a problem.
  ASSERT_TRUE(handle_->stop_running_loop(std::chrono::seconds(1)));
  handle_->clear_running("Sync could not restart. Quit and reopen the app.");
  EXPECT_EQ(call("sync_remove_device", {{"id", laptop.id}}), json({{"ok", false}, {"error", kConnectFirst}}));
}

}  // namespace sync_devices_test
}  // namespace corvane::commands::sync
