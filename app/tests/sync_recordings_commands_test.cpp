// Recordings on this device through the real command table: the mode is
// saved whether sync runs or not and survives leaving sync; a download
// request is refused with the worker's own sentences, reaches the worker in
// capitals, goes to it before the server's capabilities are known, and is
// refused on the hosted account and by a server that stores no recordings.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "app_test_support.hpp"
#include "corvane/sync/sync_handle.hpp"
#include "corvane/sync/sync_recordings.hpp"
#include "page_call.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_support/text.hpp"
#include "qarn_sync/blob_worker.hpp"
#include "qarn_sync/client.hpp"
#include "qarn_sync/selection.hpp"
#include "relay/test_relay.hpp"
#include "sync_handle_support.hpp"

namespace corvane::commands::sync {
namespace sync_recordings_commands_test {

using nlohmann::json;
using corvane::testing::TempDir;
using qarn_sync::RecordingsMode;

constexpr std::string_view kRecordingsTestNoMeeting = "01J5ZQ8Y3W2M4N6P7R8S9T0R01";

class SyncRecordingsCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = qarn_core::Db::open(dir_.path() / "corvane.db");
    ASSERT_TRUE(opened);
    db_ = std::make_shared<qarn_core::Db>(std::move(*opened));
  }
  void TearDown() override {
    if (handle_) handle_->stop(kQuitStopLimit);
  }

  // Runs what is saved, as the back-end start does.
  void start(SyncHandle::Seams seams = {}) {
    handle_ = SyncHandle::make(db_, dir_.path(), std::make_shared<SwitchLease>(), std::move(seams));
    handle_->start_saved();
    app_.states().manage(handle_);
  }

  // This device on a test relay serving `capabilities`, saved and running.
  void run_on_relay(json capabilities, std::optional<qarn_test::RelayFault> fault = std::nullopt) {
    qarn_test::TestRelay::Options options;
    options.tls = false;
    options.capabilities = std::move(capabilities);
    auto started = qarn_test::TestRelay::start(relay_dir_.path(), options);
    ASSERT_TRUE(started) << started.error();
    relay_ = std::move(*started);
    if (fault) relay_->fail(*fault);
    const auto device = relay_->add_device("Desk");
    save(qarn_sync::SyncConfig::self_hosted(relay_->url(), device.id, qarn_sync::Token(device.token),
                                            testing::filled_key(7)));
    start();
    ASSERT_NE(handle_->running_worker(), nullptr);
  }

  void save(const qarn_sync::SyncConfig& config) {
    auto saved = config.save(dir_.path(), *db_);
    ASSERT_TRUE(saved) << saved.error().message();
  }

  void choose(bool recordings, RecordingsMode mode) {
    ASSERT_TRUE(qarn_sync::selection::set(*db_, qarn_sync::Selection{.recordings = recordings}));
    ASSERT_TRUE(qarn_sync::selection::set_recordings_mode(*db_, mode));
  }

  RecordingsMode saved_mode() {
    auto mode = qarn_sync::selection::recordings_mode(*db_);
    EXPECT_TRUE(mode);
    return mode.value_or(RecordingsMode::Off);
  }

  std::string new_meeting() {
    auto made = qarn_core::repo::MeetingRepo(*db_).create({.title = "Weekly", .started_at = 1'700'000'000'000});
    EXPECT_TRUE(made);
    return made ? made->id : std::string();
  }

  json call(std::string_view command, const json& args) { return corvane::testing::page_call(app_, command, args); }
  json download(std::string_view meeting_id) { return call("sync_download_recording", {{"meetingId", meeting_id}}); }
  static json refused(std::string_view sentence) { return {{"ok", false}, {"error", sentence}}; }
  static json done() { return {{"ok", true}, {"value", nullptr}}; }

  TempDir dir_;
  TempDir relay_dir_;
  std::shared_ptr<qarn_core::Db> db_;
  std::unique_ptr<qarn_test::TestRelay> relay_;
  corvane::testing::RecordingApp app_;
  std::shared_ptr<SyncHandle> handle_;
};

TEST_F(SyncRecordingsCommands, TheModeIsSavedWhileSyncIsOffAndOutlivesADisconnect) {
  start();
  EXPECT_EQ(download("x"), refused("That meeting no longer exists."));
  EXPECT_EQ(download(" 8ZZZZZZZZZZZZZZZZZZZZZZZZZ "), refused("That meeting no longer exists."));
  EXPECT_EQ(download(new_meeting()), refused("Connect this device to sync first."));

  const json set = call("sync_set_recordings_mode", {{"mode", "auto"}});
  ASSERT_TRUE(set["ok"]) << set.dump();
  EXPECT_EQ(set["value"]["recordings"]["mode"], "auto") << set.dump();  // the overview
  EXPECT_EQ(saved_mode(), RecordingsMode::Auto);

  // Refused while the arguments are read; the earlier mode stays.
  for (const json& wrong : {json("sometimes"), json("AUTO"), json(3), json(nullptr)}) {
    const json answer = call("sync_set_recordings_mode", {{"mode", wrong}});
    EXPECT_FALSE(answer["ok"]) << wrong.dump();
    EXPECT_TRUE(answer["error"].get<std::string>().starts_with(
        "invalid args `mode` for command `sync_set_recordings_mode`: "))
        << answer.dump();
  }
  EXPECT_EQ(saved_mode(), RecordingsMode::Auto);

  save(qarn_sync::SyncConfig::self_hosted("http://127.0.0.1:9", "laptop", qarn_sync::Token("t0k3n"),
                                          testing::filled_key(4)));
  ASSERT_TRUE(qarn_sync::SyncConfig::disconnect(dir_.path(), *db_));
  EXPECT_EQ(saved_mode(), RecordingsMode::Auto);
}

TEST_F(SyncRecordingsCommands, AnOwnServerTakesTheRequestInCapitalsOnceTheDeviceDownloads) {
  run_on_relay(qarn_test::TestRelay::Options{}.capabilities);
  const std::string meeting = new_meeting();
  // The category is looked at before the mode.
  choose(false, RecordingsMode::Off);
  EXPECT_EQ(download(meeting), refused("Recordings are not synced on this device."));
  choose(true, RecordingsMode::Off);
  EXPECT_EQ(download(meeting), refused("Downloading recordings is off on this device."));
  EXPECT_TRUE(handle_->running_worker()->state().requested.empty());

  ASSERT_TRUE(call("sync_set_recordings_mode", {{"mode", "on_demand"}})["ok"]);
  std::string typed = qarn_support::ascii_lower(meeting);
  EXPECT_EQ(download("  " + typed + "\n"), done());
  EXPECT_EQ(handle_->running_worker()->state().requested, (std::set<std::string>{meeting}));

  EXPECT_EQ(download(kRecordingsTestNoMeeting), refused("That meeting no longer exists."));
  EXPECT_EQ(handle_->running_worker()->state().requested.size(), 1u);
}

TEST_F(SyncRecordingsCommands, AServerWithoutRecordingsIsAskedUntilItsCapabilitiesAreKnown) {
  auto capabilities = qarn_test::TestRelay::Options{}.capabilities;
  capabilities["blobs"] = false;
  // The first answers about capabilities come late, so the request below
  // finds none cached.
  run_on_relay(capabilities, qarn_test::RelayFault{.method = "GET", .path_prefix = "/v1/capabilities", .times = 4,
                                                   .delay = std::chrono::milliseconds(1500)});
  choose(true, RecordingsMode::OnDemand);
  const std::string meeting = new_meeting();
  ASSERT_FALSE(handle_->running_client()->known_capabilities());
  EXPECT_EQ(download(meeting), done());

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!handle_->running_client()->known_capabilities() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(handle_->running_client()->known_capabilities());
  EXPECT_EQ(download(meeting), refused("Your sync server needs an update before it can sync recordings."));
}

TEST_F(SyncRecordingsCommands, TheHostedAccountRefusesDownloadsWhateverTheModeAndStillSavesIt) {
  qarn_sync::SyncConfig hosted;
  hosted.method = qarn_sync::SyncMethod::cloud;
  hosted.relay_url = "https://sync.example";
  hosted.device_id = "hosted-laptop";
  hosted.key = testing::filled_key(9);
  save(hosted);
  // Nothing reaches out: neither the loop nor the overview's account probe.
  Reach nowhere;
  nowhere.bearer = account_bearer(dir_.path(), db_);
  nowhere.hosted_base = "https://sync.example";
  nowhere.hosted = [](std::shared_ptr<qarn_sync::BearerSource>) { return testing::transport_to_nowhere(); };
  nowhere.server = [](const std::string&) { return testing::transport_to_nowhere(); };
  start({.open = [](const qarn_sync::SyncConfig&) { return testing::transport_to_nowhere(); },
         .reach = std::move(nowhere)});
  ASSERT_NE(handle_->running_worker(), nullptr);
  const std::string meeting = new_meeting();
  choose(true, RecordingsMode::Auto);
  for (const char* mode : {"auto", "off", "on_demand"}) {
    ASSERT_TRUE(call("sync_set_recordings_mode", {{"mode", mode}})["ok"]) << mode;
    EXPECT_EQ(qarn_sync::as_str(saved_mode()), mode);
    EXPECT_EQ(download(meeting), refused("Recordings sync with your own server or a synced folder.")) << mode;
  }
}

TEST(SyncRecordingsRefusal, EachMethodSaysWhyRecordingsCannotSync) {
  using qarn_sync::SyncMethod;
  qarn_sync::Capabilities stores;
  stores.blobs = true;
  qarn_sync::Capabilities stores_none;
  stores_none.blobs = false;
  struct Case {
    SyncMethod method;
    std::optional<qarn_sync::Capabilities> known;
    std::optional<std::string_view> refusal;
  };
  const Case cases[] = {
      {SyncMethod::cloud, std::nullopt, "Recordings sync with your own server or a synced folder."},
      {SyncMethod::cloud, stores, "Recordings sync with your own server or a synced folder."},
      {SyncMethod::self_hosted, std::nullopt, std::nullopt},
      {SyncMethod::self_hosted, stores, std::nullopt},
      {SyncMethod::self_hosted, stores_none, "Your sync server needs an update before it can sync recordings."},
      {SyncMethod::folder, std::nullopt, std::nullopt},
      {SyncMethod::folder, stores, std::nullopt},
      {SyncMethod::folder, stores_none, "Recordings sync in a later version of Orvek."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(recordings_refusal(c.method, c.known), c.refusal)
        << static_cast<int>(c.method) << " " << (c.known ? c.known->blobs : -1);
}

}  // namespace sync_recordings_commands_test
}  // namespace corvane::commands::sync
