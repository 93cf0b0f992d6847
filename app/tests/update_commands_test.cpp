// The Updates settings' commands through the real command table: Check now,
// Install now and the status view, on the updater service with its outside
// faked, and the answers before the updater is registered.
#include <gtest/gtest.h>

#include <future>

#include "app_test_support.hpp"
#include "corvane/bridge/bridge.hpp"
#include "corvane/entry/table.hpp"
#include "updater_service_fakes.hpp"
#include "run_within.hpp"

namespace corvane::commands {
namespace update_commands_test {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::RecordingApp;

Answer call_update(App& app, std::string_view name) {
  const Dispatcher dispatcher(command_table());
  auto answered = std::make_shared<std::promise<Answer>>();
  auto future = answered->get_future();
  EXPECT_TRUE(dispatcher.dispatch(app, name, "{}", [answered](Answer a) { answered->set_value(std::move(a)); }));
  return qarn_test::get_within(future, "a command's answer");
}

TEST(UpdateCommandsWhileStarting, AnswerTheStartingRecordOrAskToWait) {
  RecordingApp app;
  auto status = call_update(app, "update_status");
  EXPECT_TRUE(status.ok);
  EXPECT_EQ(status.json, R"({"currentVersion":"0.6.2","feedDir":null,"lastCheckAt":null,"lastCheck":null,)"
                         R"("lastOk":true,"checking":false,"readyVersion":null,"source":null,"attention":null})");
  for (const auto* name : {"check_for_update", "install_update_now"}) {
    auto refused = call_update(app, name);
    EXPECT_FALSE(refused.ok) << name;
    EXPECT_EQ(refused.json, json_string(updater::kStillStarting)) << name;
  }
}

class UpdateCommands : public updater::service_fakes::UpdaterService {
 protected:
  UpdateCommands() { app.states().manage(shared); }

  json value_of(std::string_view name) {
    auto answer = call_update(app, name);
    EXPECT_TRUE(answer.ok) << name << ": " << answer.json;
    return json::parse(answer.json, nullptr, false);
  }

  RecordingApp app;
};

TEST_F(UpdateCommands, InstallNowWithoutAReadyUpdateChangesNothing) {
  auto refused = call_update(app, "install_update_now");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.json, json_string(updater::kNothingReady));
  EXPECT_EQ(value_of("update_status"), json::parse(updater::UpdateStatusView{
                                                       .current_version = "0.6.2", .web_source = true}
                                                       .to_json()));
  EXPECT_TRUE(installed.empty());
}

TEST_F(UpdateCommands, CheckNowStagesAndInstallNowWaitsForTheRecordingThenInstalls) {
  auto checked = value_of("check_for_update");
  EXPECT_EQ(checked["readyVersion"], "0.7.0");
  EXPECT_EQ(checked["lastCheck"], "Version 0.7.0 is ready.");
  EXPECT_EQ(checked["lastCheckAt"], now_ms);
  EXPECT_EQ(checked["lastOk"], true);
  EXPECT_EQ(checked["checking"], false);
  EXPECT_EQ(checked["source"], "web");

  recording = true;
  auto waiting = value_of("install_update_now");
  EXPECT_EQ(waiting["lastCheck"], "Version 0.7.0 is ready. It installs after the recording ends.");
  EXPECT_EQ(waiting["readyVersion"], "0.7.0");
  EXPECT_TRUE(installed.empty());

  // A later tick, once the recording stopped, installs without waiting for
  // the user to be away.
  recording = false;
  idle = 0;
  updater.try_install();
  EXPECT_EQ(installed.size(), 1u);
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(value_of("update_status")["lastCheck"], "Installing version 0.7.0. The app restarts.");
}

TEST_F(UpdateCommands, InstallNowAnswersThatTheAppRestarts) {
  value_of("check_for_update");
  idle = 0;
  auto installing = value_of("install_update_now");
  EXPECT_EQ(installing["lastCheck"], "Installing version 0.7.0. The app restarts.");
  EXPECT_EQ(installed.size(), 1u);
  EXPECT_EQ(quits, 1);
}

TEST_F(UpdateCommands, CheckNowInRestrictedModeDownloadsNothing) {
  settings->work_pc_mode = true;
  auto checked = value_of("check_for_update");
  EXPECT_EQ(checked["lastCheck"], qarn_core::update::notify_web_text(*qarn_core::update::parse_version("0.7.0")));
  EXPECT_EQ(checked["lastOk"], true);
  EXPECT_EQ(checked["readyVersion"], nullptr);
  EXPECT_FALSE(fs::exists(dir.path() / "updates" / "0.7.0"));
}

TEST_F(UpdateCommands, AnAppManagementRefusalAsksForTheUsersOk) {
  dmg_url = std::nullopt;
  install_error =
      updater::sys::LaunchError{updater::sys::LaunchError::AppManagement{std::make_error_code(std::errc::operation_not_permitted), true}};
  value_of("check_for_update");
  auto refused = value_of("install_update_now");
  EXPECT_EQ(refused["attention"], json({{"kind", "needsApproval"}, {"version", "0.7.0"}, {"dmgUrl", nullptr}}));
  EXPECT_EQ(refused["lastOk"], false);
  EXPECT_EQ(refused["readyVersion"], "0.7.0");
}

// The status answers at once while a check runs, and shows it running.
TEST_F(UpdateCommands, TheStatusAnswersDuringACheck) {
  std::promise<void> fetching, go_on;
  auto released = go_on.get_future().share();
  while_fetching = [&] {
    fetching.set_value();
    released.wait();
  };
  auto check = std::async(std::launch::async, [&] { return value_of("check_for_update"); });
  qarn_test::wait_within(fetching.get_future(), "the update check fetching");
  EXPECT_EQ(value_of("update_status")["checking"], true);
  go_on.set_value();
  EXPECT_EQ(check.get()["checking"], false);
}

}  // namespace update_commands_test
}  // namespace corvane::commands
