// The account commands through the real command table, with the real
// account client over a scripted transport and a data folder of the test's
// own: the onboarding flag, the sign-in's commands and when the page hears
// "account://changed", and opening the page through a fake `xdg-open` first
// on PATH.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

#include "app_test_support.hpp"
#include "corvane/commands/account.hpp"
#include "corvane/entry/table.hpp"
#include "corvane/shell/runtime.hpp"
#include "corvane/shell/state.hpp"
#include "file_text.hpp"
#include "lib/qarn-account/tests/account_test_support.hpp"
#include "qarn_account/address.hpp"
#include "temp_dir.hpp"
#include "run_within.hpp"

#include <boost/asio/io_context.hpp>

namespace corvane::commands::account {
namespace {

namespace fs = std::filesystem;
using qarn_account::account_testing::ScriptedTransport;
using testing::RecordingApp;

constexpr std::string_view kSignedOut = R"({"signedIn":false,"email":null,"onboardingDone":false})";
constexpr std::string_view kSignedIn = R"({"signedIn":true,"email":null,"onboardingDone":false})";

Answer call_account(App& app, std::string_view name) {
  const Dispatcher dispatcher(command_table());
  std::promise<Answer> answered;
  EXPECT_TRUE(dispatcher.dispatch(app, name, "{}", [&](Answer a) { answered.set_value(std::move(a)); }));
  return qarn_test::get_within(answered.get_future(), "a command's answer");
}

std::vector<std::string> account_events(const RecordingApp& app) {
  std::vector<std::string> payloads;
  for (const auto& [event, payload] : app.events())
    if (event == kChangedEvent) payloads.push_back(payload);
  return payloads;
}

class AccountCommands : public ::testing::Test {
 protected:
  void SetUp() override { app_.states().manage(std::make_shared<AccountHandle>(client_)); }

  // An opener that notes the address it got and exits with `exit_code`.
  void fake_opener(int exit_code) {
    const fs::path bin = dir_ / "bin";
    fs::create_directories(bin);
    testing::put(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"" + opened_.string() + "\"\nexit " +
                                       std::to_string(exit_code) + "\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    path_ = std::make_unique<qarn_core::testing::EnvGuard>("PATH", bin.string() + ":" + std::getenv("PATH"));
  }
  void save_record(const qarn_core::account::AccountState& state) {
    ASSERT_TRUE(qarn_core::account::save(data_dir_, state));
  }

  qarn_test::TempDir dir_;
  fs::path data_dir_ = dir_.path();
  fs::path opened_ = dir_ / "opened.txt";
  std::unique_ptr<qarn_core::testing::EnvGuard> path_;
  std::shared_ptr<ScriptedTransport> transport_ = std::make_shared<ScriptedTransport>();
  std::shared_ptr<qarn_core::ManualClock> clock_ = std::make_shared<qarn_core::ManualClock>(1'000'000);
  std::shared_ptr<AccountClient> client_ =
      std::make_shared<AccountClient>(data_dir_, transport_, runtime::context().get_executor(), clock_);
  RecordingApp app_;
};

TEST_F(AccountCommands, OnboardingIsFinishedOnceTheFlagIsSavedAndStaysSo) {
  EXPECT_FALSE(setup_done(app_));
  const Answer first = call_account(app_, "finish_onboarding");
  EXPECT_TRUE(first.ok);
  EXPECT_EQ(first.json, R"({"signedIn":false,"email":null,"onboardingDone":true})");
  EXPECT_TRUE(qarn_core::account::load(data_dir_)->onboarding_done);
  EXPECT_TRUE(setup_done(app_));
  EXPECT_THAT(account_events(app_), ::testing::ElementsAre(first.json));

  // A second call answers the same and tells the page nothing new.
  EXPECT_EQ(call_account(app_, "finish_onboarding").json, first.json);
  EXPECT_EQ(account_events(app_).size(), 1u);

  // A later start reads the saved record.
  RecordingApp next_start;
  next_start.states().manage(std::make_shared<AccountHandle>(
      std::make_shared<AccountClient>(data_dir_, transport_, runtime::context().get_executor())));
  EXPECT_TRUE(setup_done(next_start));
}

TEST_F(AccountCommands, OnboardingCountsAsFinishedWithoutAClientOrWithAnUnreadableRecord) {
  RecordingApp no_handle;
  EXPECT_TRUE(setup_done(no_handle));
  EXPECT_THAT(call_account(no_handle, "finish_onboarding").json, ::testing::HasSubstr("The app is still starting."));

  RecordingApp no_client;
  no_client.states().manage(std::make_shared<AccountHandle>(nullptr));
  EXPECT_TRUE(setup_done(no_client));
  for (const char* command : {"finish_onboarding", "sign_in_start", "sign_in_poll", "sign_in_cancel", "sign_out",
                              "get_account"}) {
    const Answer refused = call_account(no_client, command);
    EXPECT_FALSE(refused.ok) << command;
    EXPECT_EQ(refused.json, json_string(kNoConnection)) << command;
  }

  // A record the disk will not give back: onboarding counts as done, the
  // answer says so for this run, and nothing is written over the record.
  const fs::path record = data_dir_ / "secrets" / "account-state.secret";
  fs::create_directories(record / "held");
  EXPECT_TRUE(setup_done(app_));
  EXPECT_EQ(call_account(app_, "finish_onboarding").json, R"({"signedIn":false,"email":null,"onboardingDone":true})");
  EXPECT_TRUE(fs::is_directory(record / "held"));
}

TEST_F(AccountCommands, OpenAtLoginFollowsRestrictedModeThenTheFinishedOnboarding) {
  // Without the shared state Restricted mode counts as on.
  RecordingApp starting;
  EXPECT_EQ(align_open_at_login(starting), false);

  auto shared = std::make_shared<state::AppState>();
  shared->settings_cell = std::make_shared<state::SharedSettings>();
  shared->settings_cell->value.work_pc_mode = true;
  app_.states().manage(shared);
  EXPECT_EQ(align_open_at_login(app_), false);  // Restricted mode, onboarding or not
  shared->settings_cell->value.work_pc_mode = false;
  EXPECT_EQ(align_open_at_login(app_), std::nullopt);  // onboarding not finished: left alone
  save_record({std::nullopt, true});
  // Call detection is not running, so its start-at-login setting reads as off.
  EXPECT_EQ(align_open_at_login(app_), false);
}

TEST_F(AccountCommands, ASignInOpensThePageAndTellsThePageOnceWhenDone) {
  fake_opener(0);
  transport_->then(200, R"({"device_code":"dc","user_code":"ab12cd34","interval":0,"expires_in":600})");
  const Answer started = call_account(app_, "sign_in_start");
  ASSERT_TRUE(started.ok) << started.json;
  const auto start = nlohmann::json::parse(started.json);
  EXPECT_EQ(start["userCode"], "AB12-CD34");
  EXPECT_EQ(start["intervalMs"], 1000);
  EXPECT_EQ(qarn_test::file_text(opened_), start["url"].get<std::string>());
  EXPECT_TRUE(account_events(app_).empty());

  clock_->advance(1'000);
  transport_->then(200, R"({"access_token":"tok-app"})");
  EXPECT_EQ(call_account(app_, "sign_in_poll").json,
            R"({"status":"done","message":null,"account":)" + std::string(kSignedIn) + "}");
  EXPECT_THAT(account_events(app_), ::testing::ElementsAre(kSignedIn));
  EXPECT_EQ(call_account(app_, "sign_in_poll").json, R"({"status":"idle","message":null,"account":null})");
  EXPECT_EQ(account_events(app_).size(), 1u);

  // The page's own fetches count as seen; a sign-out that changes the view
  // is told once, a second one that changes nothing is not.
  EXPECT_EQ(call_account(app_, "get_account").json, kSignedIn);
  EXPECT_EQ(call_account(app_, "get_account").json, kSignedIn);
  EXPECT_EQ(account_events(app_).size(), 1u);
  EXPECT_EQ(call_account(app_, "sign_out").json, kSignedOut);
  EXPECT_EQ(call_account(app_, "sign_out").json, kSignedOut);
  EXPECT_THAT(account_events(app_), ::testing::ElementsAre(kSignedIn, kSignedOut));
}

TEST_F(AccountCommands, AStartThatFailsPublishesTheViewAndABrowserThatFailsDoesNot) {
  transport_->then_no_answer();
  const Answer unreachable = call_account(app_, "sign_in_start");
  EXPECT_FALSE(unreachable.ok);
  EXPECT_EQ(unreachable.json, json_string(qarn_account::client::unreachable_sentence()));
  EXPECT_THAT(account_events(app_), ::testing::ElementsAre(kSignedOut));
  transport_->then(500, "{}");
  EXPECT_EQ(call_account(app_, "sign_in_start").json, json_string(qarn_account::client::kCouldNotStart));
  EXPECT_EQ(account_events(app_).size(), 1u) << "the same view is not sent again";

  fake_opener(3);
  transport_->then(200, R"({"device_code":"dc","user_code":"ab12cd34"})");
  const Answer started = call_account(app_, "sign_in_start");
  EXPECT_TRUE(started.ok);
  EXPECT_THAT(started.json, ::testing::HasSubstr(R"("userCode":"AB12-CD34")"));
  EXPECT_TRUE(fs::exists(opened_));
  EXPECT_EQ(call_account(app_, "sign_in_cancel").json, "null");
  EXPECT_EQ(call_account(app_, "sign_in_poll").json, R"({"status":"idle","message":null,"account":null})");
}

}  // namespace
}  // namespace corvane::commands::account
