// Connecting through the account, as the page calls it, with two computers
// signed in to the stand-in account server and the loopback hosted service
// behind them: signed out nothing is asked; the first computer makes the
// account's key and gets its recovery code, the second waits for the key
// (and stops polling once the service refuses it for good); a wrong code is
// refused before any request, an account without recovery data is told so,
// and the first computer's code brings the second in. A disconnect while
// the connect waits on the service leaves nothing saved.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "app_test_support.hpp"
#include "corvane/commands/account.hpp"
#include "corvane/shell/runtime.hpp"
#include "corvane/sync/sync_cloud_connect.hpp"
#include "corvane/sync/sync_handle.hpp"
#include "corvane/sync/sync_overview.hpp"
#include "fake_accounts.hpp"
#include "hosted/test_hosted.hpp"
#include "lib/qarn-core/tests/env_guard.hpp"
#include "page_call.hpp"
#include "qarn_account/transport/account_transport.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_support/text.hpp"
#include "qarn_sync/cloud/recovery.hpp"
#include "qarn_sync/cloud/service.hpp"
#include "sync_handle_support.hpp"
#include "run_within.hpp"

namespace corvane::commands::sync {
namespace sync_cloud_connect_test {

namespace fs = std::filesystem;
using nlohmann::json;
using corvane::testing::TempDir;

constexpr std::string_view kSecondToken = "account-token-of-the-second";

template <class T>
T finish_cloud_step(qarn_core::Awaitable<T> op) {
  return qarn_test::get_within(boost::asio::co_spawn(runtime::context(), std::move(op), boost::asio::use_future), "an operation on the program's run time");
}

// One computer: its library, its account client signed in or not, its sync
// handle, and the commands run the way the page runs them.
class CloudComputer {
 public:
  CloudComputer() {
    auto opened = qarn_core::Db::open(dir_.path() / "corvane.db");
    EXPECT_TRUE(opened);
    db_ = std::make_shared<qarn_core::Db>(std::move(*opened));
    auto transport = qarn_account::transport::HttpTransport::create();
    EXPECT_TRUE(transport);
    client_ = std::make_shared<account::AccountClient>(dir_.path(), std::move(*transport),
                                                       runtime::context().get_executor(), clock_);
    handle_ = SyncHandle::make(db_, dir_.path(), std::make_shared<SwitchLease>());
    handle_->start_saved();
    app_.states().manage(handle_);
    app_.states().manage(std::make_shared<account::AccountHandle>(client_));
  }
  ~CloudComputer() { handle_->stop(kQuitStopLimit); }

  // Signs in with the token the account server hands out next.
  void sign_in() {
    ASSERT_TRUE(finish_cloud_step(client_->start_sign_in()));
    clock_->advance(2'000);
    EXPECT_EQ(finish_cloud_step(client_->poll_sign_in()).status, qarn_account::client::SignInStatus::Done);
  }

  json call(std::string_view command, const json& args = json::object()) {
    return corvane::testing::page_call(app_, command, args);
  }

  json overview() { return json::parse(finish_cloud_step(overview_json(app_, handle_))); }
  // Waits up to a minute for the overview's state to become `state`. A
  // first sync counts once its pull ends; the wake-up of `sync_now` ends the
  // pull's long wait at the server.
  bool reaches(std::string_view state) {
    for (int i = 0; i < 600; ++i) {
      if (overview()["state"] == state) return true;
      handle_->poke_running();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  const fs::path& data() const { return dir_.path(); }
  const std::shared_ptr<qarn_core::Db>& db() const { return db_; }
  const std::shared_ptr<SyncHandle>& handle() const { return handle_; }

 private:
  TempDir dir_;
  std::shared_ptr<qarn_core::Db> db_;
  std::shared_ptr<qarn_core::ManualClock> clock_ = std::make_shared<qarn_core::ManualClock>(1'000'000);
  std::shared_ptr<account::AccountClient> client_;
  std::shared_ptr<SyncHandle> handle_;
  corvane::testing::RecordingApp app_;
};

class CloudConnect : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = qarn_test::TestHosted::start_plain(hosted_dir_.path());
    ASSERT_TRUE(started) << started.error();
    hosted_ = std::move(*started);
    hosted_->accept(std::string(kSecondToken));
    ASSERT_TRUE(accounts_.start());
    accounts_.then_token({200, json{{"access_token", hosted_->account_token()}}.dump()});
    accounts_.then_token({200, json{{"access_token", kSecondToken}}.dump()});
    sync_url_ = std::make_unique<qarn_core::testing::EnvGuard>("ORVEK_SYNC_URL", hosted_->url());
    accounts_url_ = std::make_unique<qarn_core::testing::EnvGuard>("ORVEK_ACCOUNTS_URL", accounts_.base());
    first_ = std::make_unique<CloudComputer>();
    second_ = std::make_unique<CloudComputer>();
  }
  void TearDown() override {
    first_.reset();
    second_.reset();
    // The service stops its own server before the relay behind it, whose
    // long pulls would hold that stop for half a minute.
    if (hosted_) hosted_->relay().stop();
  }

  std::size_t hosted_requests_to(std::string_view target) const {
    std::size_t seen = 0;
    for (const auto& request : hosted_->requests()) seen += request.target == target ? 1 : 0;
    return seen;
  }

  TempDir hosted_dir_;
  std::unique_ptr<qarn_test::TestHosted> hosted_;
  qarn_test::FakeAccounts accounts_;
  std::unique_ptr<qarn_core::testing::EnvGuard> sync_url_;
  std::unique_ptr<qarn_core::testing::EnvGuard> accounts_url_;
  std::unique_ptr<CloudComputer> first_;
  std::unique_ptr<CloudComputer> second_;
};

TEST_F(CloudConnect, SignedOutOrSyncingAnotherWayNothingIsAskedOfTheService) {
  EXPECT_EQ(first_->call("sync_connect_cloud"), json({{"ok", false}, {"error", kSignInFirst}}));

  // A device on its own server keeps it, running as before.
  first_->sign_in();
  ASSERT_TRUE(first_->handle()->save_and_start(qarn_sync::SyncConfig::self_hosted(
      "https://127.0.0.1:9", "laptop", qarn_sync::Token("t0k3n"), testing::filled_key(2))));
  EXPECT_EQ(first_->call("sync_connect_cloud"), json({{"ok", false}, {"error", kAlreadySyncs}}));
  EXPECT_EQ(qarn_sync::SyncConfig::method_in_force(*first_->db()).value(), qarn_sync::SyncMethod::self_hosted);
  EXPECT_TRUE(first_->handle()->running_parts());
  EXPECT_TRUE(hosted_->requests().empty());
  // Nothing waits for a key there either.
  EXPECT_EQ(first_->call("sync_use_recovery_code", {{"code", "any code"}})["error"],
            qarn_sync::cloud::kNotConnecting);
}

TEST_F(CloudConnect, TheSecondComputerWaitsForTheKeyAndTakesItWithTheFirstOnesCode) {
  first_->sign_in();
  second_->sign_in();
  const json made = first_->call("sync_connect_cloud");
  ASSERT_TRUE(made["ok"]) << made;
  ASSERT_TRUE(made["value"]["recoveryCode"].is_string()) << made;
  const std::string code = made["value"]["recoveryCode"];
  EXPECT_EQ(qarn_support::split_space(code).size(), 8u);
  EXPECT_EQ(made["value"]["overview"]["method"], "cloud");
  EXPECT_EQ(qarn_sync::cloud::recovery_code(first_->data(), *first_->db()).value()->text(), code);

  // The second registers under its saved sync name.
  ASSERT_TRUE(qarn_sync::SyncConfig::set_device_name(*second_->db(), "Kitchen laptop"));
  const json waits = second_->call("sync_connect_cloud");
  ASSERT_TRUE(waits["ok"]) << waits;
  const auto listed = hosted_->devices();
  EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](const auto& d) { return d.name == "Kitchen laptop"; }), 1);
  EXPECT_EQ(waits["value"]["recoveryCode"], nullptr);
  EXPECT_EQ(waits["value"]["overview"]["state"], "waiting_for_key");
  {
    auto [lock, state] = second_->handle()->inner();
    EXPECT_TRUE(state->key_wait);
  }

  // Connecting again once the service has given this device up: the wait is
  // kept with the refusal and polls no more.
  hosted_->fail({.method = "GET", .path_prefix = "/v1/keys/mine", .status = 403,
                 .body = R"({"error":"removed","code":"device_removed"})"});
  const json refused = second_->call("sync_connect_cloud");
  ASSERT_FALSE(refused["ok"]) << refused;
  {
    auto [lock, state] = second_->handle()->inner();
    ASSERT_TRUE(state->key_wait);
    EXPECT_TRUE(state->key_wait->lasting);
    EXPECT_EQ(state->key_wait->note, refused["error"]);
  }

  // Seven words: refused here, nothing asked of the service, the wait goes on.
  hosted_->clear_requests();
  const auto words = qarn_support::split_space(code);
  std::string seven;
  for (std::size_t i = 0; i + 1 < words.size(); ++i) seven += (i ? " " : "") + std::string(words[i]);
  EXPECT_EQ(second_->call("sync_use_recovery_code", {{"code", seven}}),
            json({{"ok", false}, {"error", qarn_sync::cloud::kWrongRecoveryCode}}));
  EXPECT_TRUE(hosted_->requests().empty());
  {
    auto [lock, state] = second_->handle()->inner();
    EXPECT_TRUE(state->key_wait);
  }

  // An account the service keeps no recovery data for.
  hosted_->fail({.method = "GET", .path_prefix = "/v1/keys/recovery", .status = 404,
                 .body = R"({"error":"no recovery","code":"no_recovery"})"});
  EXPECT_EQ(second_->call("sync_cloud_use_recovery_code", {{"code", code}}),
            json({{"ok", false}, {"error", qarn_sync::cloud::kNoRecoveryCode}}));

  // The first computer's code, typed in capitals.
  std::string typed = code;
  for (char& c : typed) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const json taken = second_->call("sync_use_recovery_code", {{"code", typed}});
  ASSERT_TRUE(taken["ok"]) << taken;
  EXPECT_EQ(taken["value"]["method"], "cloud");
  EXPECT_EQ(hosted_requests_to("/v1/keys/recovery"), 2u);
  EXPECT_EQ(qarn_sync::cloud::recovery_code(second_->data(), *second_->db()).value()->text(), code);
  EXPECT_EQ(qarn_sync::cloud::waiting_device(*second_->db()).value(), std::nullopt);
  EXPECT_TRUE(second_->reaches("up_to_date")) << second_->overview();
}

TEST_F(CloudConnect, ADisconnectWhileTheConnectWaitsOnTheServiceLeavesNothingSaved) {
  first_->sign_in();
  hosted_->fail({.method = "POST", .path_prefix = "/v1/devices", .delay = std::chrono::milliseconds(1500)});
  auto connecting = std::async(std::launch::async, [this] { return first_->call("sync_connect_cloud"); });
  for (int i = 0; i < 200 && hosted_requests_to("/v1/devices") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(first_->call("sync_disconnect")["ok"]);

  const json connected = connecting.get();
  ASSERT_TRUE(connected["ok"]) << connected;
  EXPECT_EQ(connected["value"]["recoveryCode"], nullptr);
  EXPECT_EQ(connected["value"]["overview"]["state"], "off");
  EXPECT_EQ(qarn_sync::SyncConfig::method_in_force(*first_->db()).value(), std::nullopt);
  EXPECT_EQ(qarn_sync::cloud::waiting_device(*first_->db()).value(), std::nullopt);
  EXPECT_FALSE(first_->handle()->running_parts());
}

}  // namespace sync_cloud_connect_test
}  // namespace corvane::commands::sync
