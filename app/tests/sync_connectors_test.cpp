// The app's connectors: Restricted mode as the settings file says it, and
// folder transports whose options come from the library and the settings:
// only the desktop program's own sync changes this device's folder entry.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "corvane/sync/sync_connectors.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/library/ulid.hpp"
#include "qarn_core/repo/agents.hpp"
#include "qarn_sync/config.hpp"
#include "qarn_sync/folder/setup.hpp"
#include "temp_dir.hpp"
#include "run_within.hpp"

namespace corvane::sync::sync_connectors_test {
namespace {

namespace fs = std::filesystem;

void write_settings(const fs::path& data_dir, std::string_view text) {
  std::ofstream(data_dir / "settings.json", std::ios::binary) << text;
}

TEST(SyncRestrictedMode, FollowsTheSettingsFileAndCountsDoubtAsOn) {
  qarn_test::TempDir dir;
  EXPECT_FALSE(restricted_mode(dir.path())) << "no settings file";
  struct Case {
    std::string_view text;
    bool on;
  };
  const Case cases[] = {
      {R"({"work_pc_mode": false, "device_class": "laptop"})", false},
      {R"({"work_pc_mode": true})", true},
      {"not json", true},
      {"{}", true},
      {R"({"work_pc_mode": "false"})", true},
      {R"([false])", true},
  };
  for (const auto& c : cases) {
    write_settings(dir.path(), c.text);
    EXPECT_EQ(restricted_mode(dir.path()), c.on) << c.text;
  }
  fs::remove(dir.path() / "settings.json");
  fs::create_directory(dir.path() / "settings.json");
  EXPECT_TRUE(restricted_mode(dir.path())) << "a settings file that cannot be read";
}

// A sync folder holding one group, and this device's library configured for
// it.
class FolderConnector : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = qarn_core::Db::open(dir_.path() / "corvane.db");
    ASSERT_TRUE(opened) << opened.error().debug();
    db_ = std::make_shared<qarn_core::Db>(std::move(*opened));
    fs::create_directories(root_);
    std::ofstream(root_ / qarn_sync::folder::setup::kGroupFile)
        << qarn_sync::folder::setup::write_group_file({1, group_, 1});
    config_ = qarn_sync::folder::setup::config(root_, group_, qarn_sync::folder::setup::new_sync_key());
    write_settings(dir_.path(), R"({"work_pc_mode": false, "device_class": "brumvel"})");
  }

  std::shared_ptr<qarn_sync::Transport> opened(const qarn_sync::Connectors& connectors) {
    auto transport = qarn_sync::transport::open(config_, connectors);
    EXPECT_TRUE(transport) << transport.error().message();
    return transport ? *transport : nullptr;
  }

  static std::string answer(qarn_sync::Transport& transport, qarn_sync::Method method, std::string path,
                            std::optional<std::string> body = std::nullopt) {
    qarn_sync::Request request;
    request.method = method;
    request.path = std::move(path);
    request.body = std::move(body);
    boost::asio::io_context io;
    std::optional<qarn_sync::Result<qarn_sync::Response>> sent;
    auto op = transport.send(std::move(request));
    boost::asio::co_spawn(
        io, [&]() -> boost::asio::awaitable<void> { sent.emplace(co_await std::move(op)); }, boost::asio::detached);
    qarn_test::run_within(io, "a request through the connector");
    if (!*sent) return "error: " + sent->error().message();
    return std::to_string((*sent)->status) + " " + (*sent)->body;
  }

  std::string brumvel_job() {
    auto made = qarn_core::repo::HandoffRepo(*db_).create_once(
        {.kind = qarn_core::repo::HandoffKind::handoff, .agent_name = "Claude Code",
         .executor = qarn_core::repo::Executor::brumvel},
        "folder-connector-job");
    EXPECT_TRUE(made) << made.error().debug();
    return made ? made->job.id : std::string();
  }

  qarn_test::TempDir dir_;
  fs::path root_ = dir_.path() / "Orvek Sync";
  std::string group_ = qarn_core::new_id();
  std::shared_ptr<qarn_core::Db> db_;
  qarn_sync::SyncConfig config_;
};

TEST_F(FolderConnector, OnlyTheDesktopSyncChangesThisDevicesEntry) {
  auto agent_side = opened(app_connectors(db_, dir_.path()));
  ASSERT_TRUE(agent_side);
  const std::string rename = "/v1/devices/" + config_.device_id;
  EXPECT_EQ(answer(*agent_side, qarn_sync::Method::Patch, rename, R"({"name":"Den"})"),
            R"(409 {"error":"only the Orvek app changes this device's entry in a synced folder"})");

  ASSERT_TRUE(qarn_sync::SyncConfig::set_device_name(*db_, "Study desk"));
  qarn_sync::Connectors desktop;
  desktop.folder = folder_opener(dir_.path(), db_, true);
  auto desktop_side = opened(desktop);
  ASSERT_TRUE(desktop_side);
  const std::string devices = answer(*desktop_side, qarn_sync::Method::Get, "/v1/devices");
  EXPECT_NE(devices.find(R"("name":"Study desk")"), std::string::npos) << devices;
  EXPECT_EQ(answer(*desktop_side, qarn_sync::Method::Patch, rename, R"({"name":"Den"})"),
            R"(200 {"device_id":")" + config_.device_id + R"(","name":"Den"})");
  EXPECT_EQ(desktop_side->local_dir(), root_);
}

// Until it is renamed in Sync, the device is listed under the name Settings,
// General gives this computer, not a name of the folder's own.
TEST_F(FolderConnector, ListsThisDeviceUnderItsSettingsNameUntilRenamedInSync) {
  qarn_sync::Connectors desktop;
  desktop.folder = folder_opener(dir_.path(), db_, true);
  const std::string devices = "/v1/devices";
  struct Case {
    std::string_view settings;
    std::string_view listed;
  };
  const Case cases[] = {
      {R"({"work_pc_mode": false, "device_name": "  Kitchen laptop "})", R"("name":"Kitchen laptop")"},
      {R"({"work_pc_mode": false, "device_name": "   "})", R"("name":"Orvek device")"},
      {R"({"work_pc_mode": false})", R"("name":"Orvek device")"},
  };
  for (const auto& c : cases) {
    write_settings(dir_.path(), c.settings);
    fs::remove_all(root_ / "devices");
    auto transport = opened(desktop);
    ASSERT_TRUE(transport);
    const std::string listed = answer(*transport, qarn_sync::Method::Get, devices);
    EXPECT_NE(listed.find(c.listed), std::string::npos) << c.settings << ": " << listed;
  }
  ASSERT_TRUE(qarn_sync::SyncConfig::set_device_name(*db_, "Study desk"));
  write_settings(dir_.path(), R"({"work_pc_mode": false, "device_name": "Kitchen laptop"})");
  auto renamed = opened(desktop);
  ASSERT_TRUE(renamed);
  const std::string listed = answer(*renamed, qarn_sync::Method::Get, devices);
  EXPECT_NE(listed.find(R"("name":"Study desk")"), std::string::npos) << listed;
}

TEST_F(FolderConnector, LeasesFollowTheDeviceClassAndTheJobsExecutor) {
  qarn_sync::Connectors desktop;
  desktop.folder = folder_opener(dir_.path(), db_, true);
  auto transport = opened(desktop);
  ASSERT_TRUE(transport);
  const std::string job = brumvel_job();
  EXPECT_EQ(answer(*transport, qarn_sync::Method::Post, "/v1/leases/" + job + "/claim"), R"(200 {"granted":true})");
  // A job this library does not hold has no executor.
  EXPECT_EQ(answer(*transport, qarn_sync::Method::Post, "/v1/leases/" + qarn_core::new_id() + "/claim"),
            R"(409 {"error":"another device runs this job"})");

  // Options are made afresh at each opening: a laptop now runs laptop jobs.
  write_settings(dir_.path(), R"({"work_pc_mode": false, "device_class": "laptop"})");
  auto as_laptop = opened(desktop);
  ASSERT_TRUE(as_laptop);
  EXPECT_EQ(answer(*as_laptop, qarn_sync::Method::Post, "/v1/leases/" + job + "/claim"),
            R"(409 {"error":"another device runs this job"})");
}

TEST_F(FolderConnector, RestrictedModeStopsTheFolderEvenForCapabilities) {
  auto transport = opened(app_connectors(db_, dir_.path()));
  ASSERT_TRUE(transport);
  EXPECT_EQ(answer(*transport, qarn_sync::Method::Get, "/v1/health"), R"(200 {"ok":true})");
  write_settings(dir_.path(), R"({"work_pc_mode": true})");
  EXPECT_EQ(answer(*transport, qarn_sync::Method::Get, "/v1/capabilities"),
            "error: Folder sync is off while Restricted mode is on. To use it, turn off Restricted mode in Settings, "
            "General, Advanced.");
}

}  // namespace
}  // namespace corvane::sync::sync_connectors_test
