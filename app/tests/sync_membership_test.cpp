// Joining and leaving sync through the command table: a group made in a sync
// folder on one device is joined on another with its code in capitals and
// shows the same recovery code there; a create that cannot save or start
// leaves no group behind; recovery codes come from the configuration in
// force; a disconnect removes what sync saved and keeps the device's own
// choices, and asks to be chosen again when a key file stays.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include "app_test_support.hpp"
#include "corvane/desktop/mac_dialog.hpp"
#include "corvane/sync/sync_handle.hpp"
#include "corvane/sync/sync_membership.hpp"
#include "page_call.hpp"
#include "qarn_core/runtime/lease.hpp"
#include "qarn_sync/cloud/connect_state.hpp"
#include "qarn_sync/folder/relay.hpp"
#include "qarn_sync/folder/setup.hpp"
#include "qarn_sync/selection.hpp"
#include "scripted_panels.hpp"
#include "sync_handle_support.hpp"

namespace corvane::commands::sync {
namespace sync_membership_test {

namespace fs = std::filesystem;
namespace folder_setup = qarn_sync::folder::setup;
using corvane::testing::MemoryLog;
using corvane::testing::TempDir;
using nlohmann::json;
using testing::filled_key;

const std::string kKeyKept =
    "Sync has stopped on this device, but its saved key could not be removed yet. Choose Disconnect again.";

// What the hand-off executor's lease forwards to now.
std::string lease_word(const SwitchLease& lease) {
  auto now = lease.current();
  if (std::dynamic_pointer_cast<qarn_core::LocalLease>(now)) return "local";
  if (std::dynamic_pointer_cast<qarn_core::UnavailableLease>(now)) return "refusing";
  return "relay";
}

// Nothing listens there: every cycle fails and backs off.
qarn_sync::SyncConfig nowhere_config() {
  return qarn_sync::SyncConfig::self_hosted("http://127.0.0.1:9", "laptop", qarn_sync::Token("t0k3n"),
                                            filled_key(6));
}

// Sync folder transports that do not open; every other method's does.
SyncHandle::Seams folders_do_not_open() {
  return {.open = [](const qarn_sync::SyncConfig& config) -> qarn_sync::Result<std::shared_ptr<qarn_sync::Transport>> {
    if (config.method == qarn_sync::SyncMethod::folder)
      return std::unexpected(qarn_sync::SyncError::config("The sync folder is out of reach."));
    return testing::transport_to_nowhere();
  }};
}

// A loop that keeps running for `hold` whatever its token says.
LoopRunner loop_that_ignores_stop(std::chrono::milliseconds hold) {
  return [hold](std::shared_ptr<qarn_sync::client::SyncClient>,
                qarn_sync::client::CancelToken) -> qarn_core::Awaitable<void> {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, hold);
    boost::system::error_code ignored;
    co_await timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
  };
}

std::vector<std::string> entries_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) names.push_back(entry.path().string());
  return names;
}

// One device: its library and data folder, the switch lease, the sync handle
// and the app the page's calls reach it through.
class MemberDevice {
 public:
  explicit MemberDevice(SyncHandle::Seams seams = {}) {
    auto opened = qarn_core::Db::open(dir.path() / "corvane.db");
    EXPECT_TRUE(opened);
    db = std::make_shared<qarn_core::Db>(std::move(*opened));
    handle = SyncHandle::make(db, dir.path(), lease, std::move(seams));
    app.states().manage(handle);
    app.states().manage<mac_dialog::PanelLayer>(panels);
  }
  MemberDevice(const MemberDevice&) = delete;
  MemberDevice& operator=(const MemberDevice&) = delete;
  ~MemberDevice() { handle->stop(kQuitStopLimit); }

  json call(std::string_view command, const json& args = json::object()) {
    return corvane::testing::page_call(app, command, args);
  }
  std::optional<qarn_sync::SyncConfig> saved() {
    auto loaded = qarn_sync::SyncConfig::load(dir.path(), *db);
    EXPECT_TRUE(loaded) << loaded.error().message();
    return loaded ? std::move(*loaded) : std::nullopt;
  }
  std::optional<std::string> problem() {
    auto [lock, state] = handle->inner();
    return state->problem;
  }
  void restrict() { std::ofstream(dir.path() / "settings.json") << R"({"work_pc_mode":true})"; }

  TempDir dir;
  std::shared_ptr<qarn_core::Db> db;
  std::shared_ptr<SwitchLease> lease = std::make_shared<SwitchLease>();
  std::shared_ptr<SyncHandle> handle;
  std::shared_ptr<corvane::testing::ScriptedPanels> panels = std::make_shared<corvane::testing::ScriptedPanels>();
  corvane::testing::RecordingApp app;
};

json said(std::string_view sentence) { return {{"ok", false}, {"error", std::string(sentence)}}; }

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST(SyncMembership, AFolderGroupIsJoinedWithItsCodeInCapitalsAndShowsTheSameCodeThere) {
  TempDir drive;
  MemberDevice a;
  MemberDevice b;
  a.handle->start_saved();
  b.handle->start_saved();

  const json made = a.call("sync_connect_folder", {{"path", "  " + drive.path().string() + " "}});
  ASSERT_TRUE(made["ok"]) << made.dump();
  ASSERT_TRUE(made["value"]["recoveryCode"].is_string()) << made.dump();
  const std::string code = made["value"]["recoveryCode"];
  EXPECT_EQ(std::count(code.begin(), code.end(), ' '), 7) << code;
  EXPECT_TRUE(made["value"]["overview"].is_object());
  auto on_a = a.saved();
  ASSERT_TRUE(on_a);
  EXPECT_EQ(on_a->method, qarn_sync::SyncMethod::folder);
  EXPECT_EQ(on_a->relay_url, (drive.path() / folder_setup::kRootName).string());
  EXPECT_EQ(lease_word(*a.lease), "relay");

  // An empty code is a join, which it does not fit; no code at all is a
  // create, which the folder's group refuses.
  const std::string folder = drive.path().string();
  EXPECT_EQ(b.call("sync_connect_folder", {{"path", folder}, {"code", ""}}), said(folder_setup::kEightWords));
  EXPECT_EQ(b.call("sync_connect_folder", {{"path", folder}, {"code", nullptr}}), said(folder_setup::kAlreadyHolds));
  EXPECT_FALSE(b.saved());

  const json joined = b.call("sync_connect_folder", {{"path", folder}, {"code", upper(code)}});
  ASSERT_TRUE(joined["ok"]) << joined.dump();
  EXPECT_EQ(joined["value"]["recoveryCode"], nullptr);
  auto on_b = b.saved();
  ASSERT_TRUE(on_b);
  EXPECT_EQ(on_b->domain, on_a->domain);
  EXPECT_NE(on_b->device_id, on_a->device_id);
  EXPECT_TRUE(on_b->key == on_a->key);

  for (MemberDevice* device : {&a, &b})
    for (const char* command : {"sync_recovery_code", "sync_cloud_recovery_code"})
      EXPECT_EQ(device->call(command), json({{"ok", true}, {"value", code}})) << command;
}

TEST(SyncMembership, RestrictedModeComesFirstThenTheFolderMustBeAFullPath) {
  MemberDevice device;
  for (const char* path : {"", "   ", "Dropbox/Orvek", "./here", "~/Drive"})
    EXPECT_EQ(device.call("sync_connect_folder", {{"path", path}}), said(kEnterSyncFolder)) << path;
  device.restrict();
  for (const std::string path : {std::string(), device.dir.path().string()})
    EXPECT_EQ(device.call("sync_connect_folder", {{"path", path}}), said(kFolderOffRestricted)) << path;
  EXPECT_FALSE(fs::exists(device.dir.path() / folder_setup::kRootName));
}

TEST(SyncMembership, TheFolderPickerAsksFromAFileDialogThreadAndACancelIsNull) {
  MemberDevice device;
  EXPECT_EQ(device.call("sync_pick_folder"), json({{"ok", true}, {"value", nullptr}}));
  device.panels->person = [](mac_dialog::AnswerPanel answer) { answer({1, {"/mnt/drive"}}); };
  EXPECT_EQ(device.call("sync_pick_folder"), json({{"ok", true}, {"value", "/mnt/drive"}}));
  EXPECT_EQ(device.panels->asking_threads(), (std::vector<std::string>{"file-dialog", "file-dialog"}));
  device.panels->settle();
  ASSERT_EQ(device.panels->open_requests.size(), 2u);
  EXPECT_EQ(device.panels->open_requests[0].title, kChooseSyncFolder);
  EXPECT_EQ(device.panels->open_requests[0].pick, mac_dialog::Pick::Folder);
  EXPECT_EQ(device.panels->open_requests[0].prompt, "Choose");
}

TEST(SyncMembership, ACreateWhoseStartFailsLeavesNoGroupNoSettingsAndLocalHandOffs) {
  auto& log = MemoryLog::install();
  TempDir drive;
  MemberDevice device(folders_do_not_open());
  device.handle->start_saved();

  EXPECT_EQ(device.call("sync_connect_folder", {{"path", drive.path().string()}}),
            said("The sync folder is out of reach."));
  EXPECT_THAT(entries_in(drive.path() / folder_setup::kRootName), ::testing::IsEmpty());
  EXPECT_FALSE(device.saved());
  EXPECT_FALSE(device.problem());
  EXPECT_EQ(lease_word(*device.lease), "local");
  EXPECT_THAT(log.matching("sync: folder group"), ::testing::IsEmpty());
}

TEST(SyncMembership, ACreateWhoseSaveFailsRunsThePreviousServerAgainAndALaterOneReplacesIt) {
  TempDir drive;
  MemberDevice device;
  ASSERT_TRUE(nowhere_config().save(device.dir.path(), *device.db));
  device.handle->start_saved();
  ASSERT_NE(device.handle->running_client(), nullptr);
  // The library refuses to record a sync folder as the method in force.
  ASSERT_TRUE(device.db->with_conn([](qarn_core::Conn& conn) -> qarn_core::Result<void> {
    for (const char* when : {"INSERT", "UPDATE"}) {
      auto made = conn.execute(std::string("CREATE TRIGGER refuse_folder_") + when + " BEFORE " + when +
                               " ON sync_state WHEN NEW.key = 'method' AND NEW.value = 'folder' BEGIN SELECT "
                               "RAISE(ABORT, 'refused'); END");
      if (!made) return std::unexpected(made.error());
    }
    return {};
  }));

  const json refused = device.call("sync_connect_folder", {{"path", drive.path().string()}});
  EXPECT_FALSE(refused["ok"]) << refused.dump();
  EXPECT_THAT(entries_in(drive.path() / folder_setup::kRootName), ::testing::IsEmpty());
  auto running = device.handle->running_parts();
  ASSERT_TRUE(running);
  EXPECT_EQ(running->first.device_id, "laptop");
  EXPECT_EQ(device.saved()->device_id, "laptop");
  EXPECT_EQ(lease_word(*device.lease), "relay");

  // Once the library takes it, the folder replaces the server in force.
  ASSERT_TRUE(device.db->with_conn([](qarn_core::Conn& conn) -> qarn_core::Result<void> {
    for (const char* when : {"INSERT", "UPDATE"}) {
      auto dropped = conn.execute(std::string("DROP TRIGGER refuse_folder_") + when);
      if (!dropped) return std::unexpected(dropped.error());
    }
    return {};
  }));
  const json replaced = device.call("sync_connect_folder", {{"path", drive.path().string()}});
  ASSERT_TRUE(replaced["ok"]) << replaced.dump();
  EXPECT_EQ(device.saved()->method, qarn_sync::SyncMethod::folder);
  EXPECT_EQ(device.handle->running_parts()->first.method, qarn_sync::SyncMethod::folder);
}

TEST(SyncMembership, RecoveryCodesComeFromTheConfigurationInForce) {
  MemberDevice device(folders_do_not_open());
  auto both_say = [&](const json& expected) {
    for (const char* command : {"sync_recovery_code", "sync_cloud_recovery_code"})
      EXPECT_EQ(device.call(command), expected) << command;
  };
  both_say(said("Connect this device to sync first."));
  ASSERT_TRUE(nowhere_config().save(device.dir.path(), *device.db));
  both_say(said(kNotAvailableYet));

  // The hosted account: nothing stored on this device, then a code still to
  // show, which showing it clears.
  qarn_sync::SyncConfig hosted = nowhere_config();
  hosted.method = qarn_sync::SyncMethod::cloud;
  hosted.relay_url = "https://sync.orvek.test";
  hosted.token = qarn_sync::Token();
  hosted.domain = "acct-1";
  ASSERT_TRUE(hosted.save(device.dir.path(), *device.db));
  both_say(said(kNoCodeHere));
  ASSERT_FALSE(qarn_sync::cloud::code_to_show(*device.db).value());
  const qarn_core::Secret code = folder_setup::new_recovery_code();
  ASSERT_TRUE(qarn_sync::cloud::finish(device.dir.path(), *device.db, qarn_core::Secret(code.text())));
  ASSERT_TRUE(qarn_sync::cloud::note_code_to_show(*device.db));
  both_say({{"ok", true}, {"value", std::string(code.text())}});
  EXPECT_FALSE(qarn_sync::cloud::code_to_show(*device.db).value());

  // A sync folder without its group id.
  qarn_sync::SyncConfig no_group = nowhere_config();
  no_group.method = qarn_sync::SyncMethod::folder;
  no_group.relay_url = device.dir.path().string();
  no_group.token = qarn_sync::Token();
  ASSERT_TRUE(no_group.save(device.dir.path(), *device.db));
  both_say(said(qarn_sync::folder::kSettingsNotUsable));

  // A sync folder whose transport does not open: sync stopped with a
  // problem, and the code comes from the saved configuration.
  TempDir drive;
  const qarn_core::Key key = folder_setup::new_sync_key();
  auto created = folder_setup::create(drive.path(), key);
  ASSERT_TRUE(created) << created.error().message();
  ASSERT_TRUE(folder_setup::config(created->root, created->group_id, key).save(device.dir.path(), *device.db));
  device.handle->start_saved();
  ASSERT_TRUE(device.problem());
  both_say({{"ok", true}, {"value", std::string(created->recovery_code.text())}});
}

TEST(SyncMembership, DisconnectRemovesWhatSyncSavedAndKeepsTheDevicesOwnChoices) {
  auto& log = MemoryLog::install();
  TempDir drive;
  MemberDevice device;
  device.handle->start_saved();
  // Never set up: nothing to stop or remove, twice.
  for (int i = 0; i < 2; ++i) {
    const json off = device.call("sync_disconnect");
    ASSERT_TRUE(off["ok"]) << off.dump();
    EXPECT_EQ(off["value"]["state"], "off");
  }
  EXPECT_EQ(log.matching("INFO corvane::commands::sync: sync: disconnected").size(), 2u);

  ASSERT_TRUE(device.call("sync_connect_folder", {{"path", drive.path().string()}})["ok"]);
  ASSERT_TRUE(qarn_sync::SyncConfig::set_device_name(*device.db, "Desk"));
  const qarn_sync::Selection chosen{.voiceprints = false, .settings = true, .history = true, .recordings = true};
  ASSERT_TRUE(qarn_sync::selection::set(*device.db, chosen));
  ASSERT_TRUE(qarn_sync::selection::set_recordings_mode(*device.db, qarn_sync::RecordingsMode::OnDemand));
  ASSERT_TRUE(qarn_sync::cloud::note_code_to_show(*device.db));
  // A hosted connect waiting for its key, and a completion of it under way.
  device.handle->start_wait(5, std::nullopt, true);
  const auto counter = device.handle->inner().second->change_counter;

  for (int i = 0; i < 2; ++i) {
    const json off = device.call("sync_disconnect");
    ASSERT_TRUE(off["ok"]) << off.dump();
    EXPECT_EQ(off["value"]["state"], "off");
  }
  EXPECT_FALSE(device.saved());
  EXPECT_FALSE(fs::exists(device.dir.path() / qarn_sync::config::kSyncFolder));
  EXPECT_EQ(device.handle->running_client(), nullptr);
  EXPECT_FALSE(device.problem());
  EXPECT_EQ(lease_word(*device.lease), "local");
  EXPECT_FALSE(device.handle->inner().second->key_wait);
  EXPECT_FALSE(qarn_sync::cloud::code_to_show(*device.db).value());
  EXPECT_EQ(qarn_sync::SyncConfig::device_name(*device.db).value(), "Desk");
  EXPECT_EQ(qarn_sync::selection::load(*device.db).value(), chosen);
  EXPECT_EQ(qarn_sync::selection::recordings_mode(*device.db).value(), qarn_sync::RecordingsMode::OnDemand);
  // The group's files stay in the sync folder for the other devices.
  EXPECT_TRUE(fs::exists(drive.path() / folder_setup::kRootName / folder_setup::kGroupFile));

  qarn_sync::SyncConfig hosted = nowhere_config();
  hosted.method = qarn_sync::SyncMethod::cloud;
  hosted.relay_url = "https://sync.orvek.test";
  hosted.token = qarn_sync::Token();
  EXPECT_EQ(device.handle->finish_hosted(false, 0, counter, std::move(hosted), std::nullopt, false), false);
  EXPECT_FALSE(device.saved());
}

TEST(SyncMembership, AKeyFileThatStaysAsksToDisconnectAgain) {
  MemberDevice device;
  ASSERT_TRUE(nowhere_config().save(device.dir.path(), *device.db));
  device.handle->start_saved();
  // A folder where the key file of the older layout lies cannot be
  // unlinked, not even by root.
  const fs::path key_file = device.dir.path() / "keys" / "sync.key";
  fs::create_directories(key_file / "inside");

  EXPECT_EQ(device.call("sync_disconnect"), said(kKeyKept));
  EXPECT_EQ(device.problem(), kKeyKept);
  EXPECT_EQ(device.handle->running_client(), nullptr);
  EXPECT_EQ(lease_word(*device.lease), "refusing");

  fs::remove_all(key_file);
  EXPECT_TRUE(device.call("sync_disconnect")["ok"]);
  EXPECT_FALSE(device.saved());
  // The token and the key lay in the configuration's own folder.
  EXPECT_FALSE(fs::exists(device.dir.path() / qarn_sync::config::kSyncFolder));
  EXPECT_FALSE(device.problem());
  EXPECT_EQ(lease_word(*device.lease), "local");
}

TEST(SyncMembership, ALoopThatDoesNotStopKeepsTheConfigurationUntilALaterDisconnect) {
  MemberDevice device({.loop = loop_that_ignores_stop(std::chrono::seconds(3))});
  ASSERT_TRUE(nowhere_config().save(device.dir.path(), *device.db));
  device.handle->start_saved();

  EXPECT_EQ(device.call("sync_disconnect"), said(kCouldNotRestart));
  EXPECT_TRUE(device.saved());
  EXPECT_EQ(lease_word(*device.lease), "refusing");

  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_TRUE(device.call("sync_disconnect")["ok"]);
  EXPECT_FALSE(device.saved());
  EXPECT_EQ(lease_word(*device.lease), "local");
}

}  // namespace sync_membership_test
}  // namespace corvane::commands::sync
