// The onboarding flag: whether onboarding is finished, `finish_onboarding`
// with an account client the test holds, and the open-at-login decision both
// of them feed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <future>

#include "app_test_support.hpp"
#include "corvane/commands/account.hpp"
#include "corvane/runtime.hpp"
#include "corvane/state.hpp"
#include "qarn_support/async_lock.hpp"

namespace corvane::commands::account {
namespace {

using testing::RecordingApp;

// A saved record in memory; `readable` false plays a damaged file.
class FakeAccountClient final : public AccountClient {
 public:
  qarn_support::AsyncLock& state_lock() override { return lock_; }
  AccountRecord load() override {
    std::lock_guard guard(mutex_);
    ++loads;
    unreadable_ = !readable;
    return readable ? saved : AccountRecord{};
  }
  void save(const AccountRecord& record) override {
    std::lock_guard guard(mutex_);
    ++saves;
    if (!unreadable_) saved = record;
  }
  AccountView view() override { return view_of(load()); }
  AccountView view_of(const AccountRecord& record) override { return {record.onboarding_done}; }
  bool state_unreadable() override {
    std::lock_guard guard(mutex_);
    return unreadable_;
  }

  AccountRecord saved;
  bool readable = true;
  int loads = 0;
  int saves = 0;

 private:
  qarn_support::AsyncLock lock_{runtime::context().get_executor()};
  std::mutex mutex_;
  bool unreadable_ = false;
};

Answer call_account(App& app, std::string_view name) {
  const Dispatcher dispatcher(command_table());
  std::promise<Answer> answered;
  EXPECT_TRUE(dispatcher.dispatch(app, name, "{}", [&](Answer a) { answered.set_value(std::move(a)); }));
  return answered.get_future().get();
}

std::vector<std::string> account_events(const RecordingApp& app) {
  std::vector<std::string> payloads;
  for (const auto& [event, payload] : app.events())
    if (event == kChangedEvent) payloads.push_back(payload);
  return payloads;
}

TEST(Onboarding, IsFinishedOnceTheFlagIsSavedAndStaysSo) {
  RecordingApp app;
  auto client = std::make_shared<FakeAccountClient>();
  app.states().manage(std::make_shared<AccountHandle>(client));
  EXPECT_FALSE(setup_done(app));

  const Answer first = call_account(app, "finish_onboarding");
  EXPECT_TRUE(first.ok);
  EXPECT_EQ(first.json, R"({"onboardingDone":true})");
  EXPECT_TRUE(client->saved.onboarding_done);
  EXPECT_TRUE(setup_done(app));
  EXPECT_THAT(account_events(app), ::testing::ElementsAre(R"({"onboardingDone":true})"));

  // A second call answers the same and tells the page nothing new.
  const Answer second = call_account(app, "finish_onboarding");
  EXPECT_EQ(second.json, first.json);
  EXPECT_EQ(account_events(app).size(), 1u);
  EXPECT_TRUE(client->saved.onboarding_done);

  // A later start reads the saved record.
  RecordingApp next_start;
  next_start.states().manage(std::make_shared<AccountHandle>(client));
  EXPECT_TRUE(setup_done(next_start));
}

TEST(Onboarding, CountsAsFinishedWithoutAClientOrWithAnUnreadableRecord) {
  RecordingApp no_handle;
  EXPECT_TRUE(setup_done(no_handle));
  EXPECT_THAT(call_account(no_handle, "finish_onboarding").json, ::testing::HasSubstr("The app is still starting."));

  RecordingApp no_client;
  no_client.states().manage(std::make_shared<AccountHandle>(nullptr));
  EXPECT_TRUE(setup_done(no_client));
  const Answer refused = call_account(no_client, "finish_onboarding");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.json, json_string(kNoConnection));

  RecordingApp damaged;
  auto client = std::make_shared<FakeAccountClient>();
  client->readable = false;
  damaged.states().manage(std::make_shared<AccountHandle>(client));
  EXPECT_TRUE(setup_done(damaged));
  // The flag still reads as set for this run; the damaged record is not
  // written over.
  EXPECT_EQ(call_account(damaged, "finish_onboarding").json, R"({"onboardingDone":true})");
  EXPECT_FALSE(client->saved.onboarding_done);
}

TEST(Onboarding, OpenAtLoginFollowsRestrictedModeThenTheFinishedOnboarding) {
  // Without the shared state Restricted mode counts as on.
  RecordingApp starting;
  EXPECT_EQ(align_open_at_login(starting), false);

  RecordingApp app;
  auto shared = std::make_shared<state::AppState>();
  shared->settings_cell = std::make_shared<state::SharedSettings>();
  shared->settings_cell->value.work_pc_mode = true;
  app.states().manage(shared);
  auto client = std::make_shared<FakeAccountClient>();
  app.states().manage(std::make_shared<AccountHandle>(client));

  EXPECT_EQ(align_open_at_login(app), false);  // Restricted mode, onboarding or not
  shared->settings_cell->value.work_pc_mode = false;
  EXPECT_EQ(align_open_at_login(app), std::nullopt);  // onboarding not finished: left alone
  client->saved.onboarding_done = true;
  // Call detection is not running, so its start-at-login setting reads as off.
  EXPECT_EQ(align_open_at_login(app), false);
}

}  // namespace
}  // namespace corvane::commands::account
