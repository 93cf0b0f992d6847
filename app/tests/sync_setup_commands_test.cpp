// The set-up commands through the real command table, as the page calls
// them, with a scripted person at the save panel and the test relay behind
// the running sync: a cancelled panel sends nothing, a chosen name gets the
// pairing extension, an invite asks for 900 seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <nlohmann/json.hpp>

#include "app_test_support.hpp"
#include "corvane/bridge/bridge.hpp"
#include "corvane/desktop/mac_dialog.hpp"
#include "corvane/entry/table.hpp"
#include "corvane/sync/sync_handle.hpp"
#include "relay/test_relay.hpp"
#include "scripted_panels.hpp"
#include "run_within.hpp"

namespace corvane::commands::sync {
namespace sync_setup_commands_test {

using nlohmann::json;
using corvane::testing::TempDir;

class SyncSetupCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = qarn_test::TestRelay::start_plain(relay_dir_.path());
    ASSERT_TRUE(started) << started.error();
    relay_ = std::move(*started);
    auto opened = qarn_core::Db::open(dir_.path() / "corvane.db");
    ASSERT_TRUE(opened);
    handle_ = SyncHandle::make(std::make_shared<qarn_core::Db>(std::move(*opened)), dir_.path(),
                               std::make_shared<SwitchLease>());
    handle_->start_saved();
    app_.states().manage(handle_);
    app_.states().manage<mac_dialog::PanelLayer>(panels_);
  }
  void TearDown() override { handle_->stop(kQuitStopLimit); }

  // {"ok": bool, "value" or "error": ...}
  json call(std::string_view command, const json& args) {
    const Dispatcher dispatcher(command_table());
    std::promise<Answer> answered;
    EXPECT_TRUE(dispatcher.dispatch(app_, command, args.dump(), [&](Answer a) { answered.set_value(std::move(a)); }));
    const Answer answer = qarn_test::get_within(answered.get_future(), "a command's answer");
    const json value = json::parse(answer.json);
    return answer.ok ? json{{"ok", true}, {"value", value}} : json{{"ok", false}, {"error", value}};
  }

  void connect() {
    const auto device = relay_->add_device("Desk");
    // Answered with the status of the sync it started.
    const json connected =
        call("sync_set_up", {{"relayUrl", relay_->url()}, {"deviceId", device.id}, {"token", device.token}});
    ASSERT_TRUE(connected["ok"]) << connected.dump();
    EXPECT_EQ(connected["value"]["configured"], true);
    EXPECT_EQ(connected["value"]["relayUrl"], relay_->url());
    EXPECT_EQ(connected["value"]["deviceId"], device.id);
    EXPECT_EQ(connected["value"]["error"], nullptr);
    relay_->clear_requests();
  }

  bool relay_saw(std::string_view method, std::string_view target) {
    for (const auto& r : relay_->requests())
      if (r.method == method && r.target == target) return true;
    return false;
  }

  TempDir relay_dir_;
  TempDir dir_;
  std::unique_ptr<qarn_test::TestRelay> relay_;
  corvane::testing::RecordingApp app_;
  std::shared_ptr<SyncHandle> handle_;
  std::shared_ptr<corvane::testing::ScriptedPanels> panels_ = std::make_shared<corvane::testing::ScriptedPanels>();
};

TEST_F(SyncSetupCommands, AddingADeviceSendsNothingWhenThePanelIsCancelled) {
  EXPECT_EQ(call("sync_set_up", {{"relayUrl", "  "}, {"deviceId", ""}, {"token", ""}})["error"],
            "Enter the sync server address.");
  EXPECT_EQ(call("sync_add_device", {{"deviceName", "Laptop 3"}})["error"], "Sync is not set up on this device yet.");
  connect();

  panels_->person = [](mac_dialog::AnswerPanel answer) { answer({0, {}}); };
  EXPECT_EQ(call("sync_add_device", {{"deviceName", "Laptop 3"}}), json({{"ok", true}, {"value", nullptr}}));
  EXPECT_FALSE(relay_saw("POST", "/v1/devices"));

  const std::string chosen = (dir_.path() / "p.txt").string();
  panels_->person = [chosen](mac_dialog::AnswerPanel answer) { answer({1, {chosen}}); };
  const json added = call("sync_add_device", {{"deviceName", " Laptop 3 "}});
  ASSERT_TRUE(added["ok"]) << added.dump();
  EXPECT_EQ(added["value"]["path"], chosen + ".corvane-pair");
  EXPECT_EQ(added["value"]["code"].get<std::string>().size() > 0, true);
  EXPECT_TRUE(std::filesystem::exists(chosen + ".corvane-pair"));
  EXPECT_TRUE(relay_saw("POST", "/v1/devices"));
  EXPECT_EQ(panels_->asking_threads(), (std::vector<std::string>{"file-dialog", "file-dialog"}));
  panels_->settle();
  EXPECT_EQ(panels_->shown_titles, (std::vector<std::string>{"Save the pairing file", "Save the pairing file"}));
}

TEST_F(SyncSetupCommands, AnInviteAsksForFifteenMinutesAndAnswersItsString) {
  EXPECT_EQ(call("sync_create_invite", {{"deviceName", "Laptop 2"}})["error"], "Connect this device to sync first.");
  connect();
  const json made = call("sync_create_invite", {{"deviceName", "Laptop 2"}});
  ASSERT_TRUE(made["ok"]) << made.dump();
  EXPECT_TRUE(made["value"]["text"].get<std::string>().starts_with("orvek-sync:1:"));
  const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  EXPECT_NEAR(made["value"]["expiresMs"].get<double>(), static_cast<double>(now_ms + 900'000), 30'000.0);
  // The running sync loop asks the relay too: the invite request is found
  // by its path.
  std::vector<std::string> bodies;
  for (const auto& r : relay_->requests())
    if (r.method == "POST" && r.target == "/v1/invites") bodies.push_back(r.body);
  EXPECT_EQ(bodies, (std::vector<std::string>{R"({"device_name":"Laptop 2","ttl_s":900})"}));
}

}  // namespace sync_setup_commands_test
}  // namespace corvane::commands::sync
