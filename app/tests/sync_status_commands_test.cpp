// The status, selection and sync-now commands through the real command
// table, as the page calls them, with the test relay behind the running
// sync: the sentence of what the loop met, a selection saved and acted on
// at once, and wake-ups that count as one.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "app_test_support.hpp"
#include "corvane/sync/sync_handle.hpp"
#include "page_call.hpp"
#include "qarn_sync/selection.hpp"
#include "relay/test_relay.hpp"

namespace corvane::commands::sync {
namespace sync_status_commands_test {

using nlohmann::json;
using corvane::testing::TempDir;

constexpr std::string_view kNotSetUp = "Sync is not set up on this device yet.";
const json kNothingRuns = json::parse(
    R"({"configured":false,"relayUrl":null,"deviceId":null,"lastSyncAt":null,"pending":0,"error":null})");

// Waits up to 15 s for `done`.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 300; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

class SyncStatusCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    qarn_test::TestRelay::Options options;
    options.tls = false;
    // Without long polls the loop's wait is the rest after its pull, which
    // a wake-up ends; a long poll would be ended by the wake-up itself.
    options.capabilities["long_poll"] = false;
    auto started = qarn_test::TestRelay::start(relay_dir_.path(), options);
    ASSERT_TRUE(started) << started.error();
    relay_ = std::move(*started);
    auto opened = qarn_core::Db::open(dir_.path() / "corvane.db");
    ASSERT_TRUE(opened);
    db_ = std::make_shared<qarn_core::Db>(std::move(*opened));
    handle_ = SyncHandle::make(db_, dir_.path(), std::make_shared<SwitchLease>());
    handle_->start_saved();
    app_.states().manage(handle_);
  }
  void TearDown() override { handle_->stop(kQuitStopLimit); }

  json call(std::string_view command, const json& args = json::object()) {
    return corvane::testing::page_call(app_, command, args);
  }

  // Sets this device up on the relay; the loop runs.
  void connect() {
    device_ = relay_->add_device("Desk");
    const json connected =
        call("sync_set_up", {{"relayUrl", relay_->url()}, {"deviceId", device_.id}, {"token", device_.token}});
    ASSERT_TRUE(connected["ok"]) << connected.dump();
    EXPECT_EQ(connected["value"]["configured"], true);
    EXPECT_EQ(connected["value"]["relayUrl"], relay_->url());
    EXPECT_EQ(connected["value"]["deviceId"], device_.id);
  }

  json status() {
    const json answered = call("sync_status");
    EXPECT_TRUE(answered["ok"]) << answered.dump();
    return answered["value"];
  }

  // The status once its error is `sentence`, or the last one read.
  json status_saying(std::string_view sentence) {
    json last;
    eventually([&] {
      last = status();
      return last["error"] == sentence;
    });
    return last;
  }

  std::size_t pulls() const {
    const auto requests = relay_->requests();
    return static_cast<std::size_t>(std::ranges::count_if(requests, [](const qarn_test::RelayRequest& r) {
      return r.method == "GET" && r.target.starts_with("/v1/ops");
    }));
  }

  void refuse_next_pull(int status, std::string error) {
    relay_->fail({.method = "GET", .path_prefix = "/v1/ops", .status = status, .body = json{{"error", error}}.dump()});
  }

  TempDir relay_dir_;
  TempDir dir_;
  std::unique_ptr<qarn_test::TestRelay> relay_;
  std::shared_ptr<qarn_core::Db> db_;
  corvane::testing::RecordingApp app_;
  std::shared_ptr<SyncHandle> handle_;
  qarn_test::RelayDevice device_;
};

TEST_F(SyncStatusCommands, AFreshDataFolderIsNotSetUpAndAsksNothing) {
  const json answered = call("sync_status");
  ASSERT_TRUE(answered["ok"]) << answered.dump();
  EXPECT_EQ(answered["value"], kNothingRuns);
  EXPECT_EQ(call("sync_now"), json({{"ok", false}, {"error", kNotSetUp}}));

  // A selection with every category off is saved while sync is off.
  const json all_off = {{"voiceprints", false}, {"settings", false}, {"history", false}, {"recordings", false}};
  const json saved = call("sync_set_selection", {{"selection", all_off}});
  ASSERT_TRUE(saved["ok"]) << saved.dump();
  EXPECT_EQ(saved["value"]["selection"], all_off);
  EXPECT_EQ(saved["value"]["method"], nullptr);
  auto stored = qarn_sync::selection::load(*db_);
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, (qarn_sync::Selection{.voiceprints = false, .settings = false, .history = false}));
  EXPECT_TRUE(relay_->requests().empty());
}

TEST_F(SyncStatusCommands, ASelectionTheBridgeCannotReadIsRefusedBeforeAnythingIsSaved) {
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"selection", {{"voiceprints", true}, {"settings", true}, {"history", true}}}}, "recordings"},
      {{{"selection", {{"voiceprints", true}, {"settings", "yes"}, {"history", true}, {"recordings", true}}}},
       "boolean"},
      {{{"selection", {true, true, true, true}}}, "object"},
      {json::object(), "selection"},
  };
  for (const auto& [args, named] : cases) {
    const json refused = call("sync_set_selection", args);
    ASSERT_FALSE(refused["ok"]) << args;
    const std::string error = refused["error"];
    EXPECT_TRUE(error.starts_with("invalid args `selection` for command `sync_set_selection`")) << error;
    EXPECT_NE(error.find(named), std::string::npos) << args << ": " << error;
  }
  auto stored = qarn_sync::selection::load(*db_);
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, qarn_sync::Selection{});
}

TEST_F(SyncStatusCommands, TheStatusNamesWhatTheRunningLoopMetInOneSentence) {
  connect();
  // The first cycle rests after its pulls; a wake-up ends the rest and the
  // cycle counts as done.
  ASSERT_TRUE(eventually([&] { return pulls() == 2; })) << pulls();
  ASSERT_EQ(call("sync_now"), json({{"ok", true}, {"value", nullptr}}));
  EXPECT_TRUE(eventually([&] { return !status()["lastSyncAt"].is_null(); })) << status().dump();
  EXPECT_EQ(status()["error"], nullptr);

  refuse_next_pull(403, "this device token was revoked");
  ASSERT_EQ(call("sync_now"), json({{"ok", true}, {"value", nullptr}}));
  json now = status_saying("The sync server no longer accepts this device. Pair it again.");
  EXPECT_EQ(now["error"], "The sync server no longer accepts this device. Pair it again.") << now.dump();
  EXPECT_EQ(now["configured"], true);

  refuse_next_pull(409, "the settings were replaced");
  ASSERT_TRUE(call("sync_now")["ok"]);
  now = status_saying("The sync server turned down a request. Sync tries again on its own.");
  EXPECT_EQ(now["error"], "The sync server turned down a request. Sync tries again on its own.") << now.dump();

  relay_->stop();
  ASSERT_TRUE(call("sync_now")["ok"]);
  now = status_saying("The sync server could not be reached. Sync tries again on its own.");
  EXPECT_EQ(now["error"], "The sync server could not be reached. Sync tries again on its own.") << now.dump();
  EXPECT_EQ(now["relayUrl"], relay_->url());
  EXPECT_EQ(now["deviceId"], device_.id);
}

TEST_F(SyncStatusCommands, ASavedConfigurationWithoutALoopIsNotSetUpForSyncNow) {
  connect();
  // Quit drops what runs; the configuration stays saved.
  handle_->stop(kQuitStopLimit);
  EXPECT_EQ(status(), kNothingRuns);
  EXPECT_EQ(call("sync_now"), json({{"ok", false}, {"error", kNotSetUp}}));
  const json overview = call("sync_overview");
  ASSERT_TRUE(overview["ok"]) << overview.dump();
  EXPECT_EQ(overview["value"]["state"], "problem");
  EXPECT_EQ(overview["value"]["problem"], kNotSetUp);

  // A start that fails records its sentence: the status carries it and sync
  // now still has no loop to wake.
  corvane::testing::RecordingApp relaunched;
  SyncHandle::Seams seams;
  seams.open = [](const qarn_sync::SyncConfig&) -> qarn_sync::Result<std::shared_ptr<qarn_sync::Transport>> {
    return std::unexpected(qarn_sync::SyncError::config("The sync server address must start with https://."));
  };
  auto failed = SyncHandle::make(db_, dir_.path(), std::make_shared<SwitchLease>(), std::move(seams));
  failed->start_saved();
  relaunched.states().manage(failed);
  const json answered = corvane::testing::page_call(relaunched, "sync_status", json::object());
  EXPECT_EQ(answered["value"]["configured"], false);
  EXPECT_EQ(answered["value"]["error"], "The sync server address must start with https://.");
  EXPECT_EQ(corvane::testing::page_call(relaunched, "sync_now", json::object()),
            json({{"ok", false}, {"error", kNotSetUp}}));
  failed->stop(kQuitStopLimit);
}

TEST_F(SyncStatusCommands, FiveSyncNowDuringOneCycleLeadToOneMorePull) {
  connect();
  // The first cycle pulls before its first push and once more after it,
  // then rests for the relay's minute.
  ASSERT_TRUE(eventually([&] { return pulls() == 2; })) << pulls();
  // The next cycle's pull is held at the relay for 2 s; five wake-ups meet
  // it running.
  relay_->fail({.method = "GET", .path_prefix = "/v1/ops", .delay = std::chrono::milliseconds(2000)});
  ASSERT_EQ(call("sync_now"), json({{"ok", true}, {"value", nullptr}}));
  ASSERT_TRUE(eventually([&] { return pulls() == 3; })) << pulls();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(call("sync_now"), json({{"ok", true}, {"value", nullptr}}));
  EXPECT_TRUE(eventually([&] { return pulls() == 4; })) << pulls();
  // The loop rests again: no further pull follows.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(pulls(), 4u);

  // Turning a category on while sync runs starts a cycle at once.
  const json selection = {{"voiceprints", true}, {"settings", true}, {"history", true}, {"recordings", true}};
  const json saved = call("sync_set_selection", {{"selection", selection}});
  ASSERT_TRUE(saved["ok"]) << saved.dump();
  EXPECT_EQ(saved["value"]["selection"], selection);
  EXPECT_TRUE(eventually([&] { return pulls() > 4; })) << pulls();
}

}  // namespace sync_status_commands_test
}  // namespace corvane::commands::sync
