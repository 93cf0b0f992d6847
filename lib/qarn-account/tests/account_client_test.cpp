// The account client over a scripted transport and a clock moved by hand:
// the sign-in's states, its polling pace, and the saved record and token
// through the real secrets store.
#include <gtest/gtest.h>

#include <fstream>

#include "account_test_support.hpp"
#include "qarn_account/client.hpp"
#include "qarn_core/keys/secrets.hpp"
#include "temp_dir.hpp"

namespace account_client_test {
namespace {

using namespace qarn_account;
using client::SignInStatus;
namespace account = qarn_core::account;

constexpr std::int64_t kStart = 1'700'000'000'000;
constexpr const char* kDeviceCode = R"({"device_code":"dc-1","user_code":"ab12cd34","interval":5,"expires_in":600})";
constexpr const char* kSlowDownBody = R"({"error":"slow_down"})";
constexpr const char* kPendingBody = R"({"error":"authorization_pending"})";

class AccountClientTest : public ::testing::Test {
 protected:
  client::SignInPoll poll() { return account_testing::run_to_end(context_, client_->poll_sign_in()); }
  void start() {
    transport_->then(200, kDeviceCode);
    auto started = account_testing::run_to_end(context_, client_->start_sign_in());
    ASSERT_TRUE(started) << started.error();
  }
  std::optional<std::string> stored_token() {
    auto got = qarn_core::secrets::get(dir_.path(), account::kTokenSecret);
    if (!got || !*got) return std::nullopt;
    return std::string((*got)->text());
  }
  std::size_t polls_sent() const {
    std::size_t n = 0;
    for (const auto& s : transport_->sent()) n += s.url.ends_with("/device/token");
    return n;
  }
  // Signs in with the token "tok-1" at the clock's time plus the interval.
  void sign_in() {
    start();
    clock_->advance(5'000);
    transport_->then(200, R"({"access_token":"tok-1"})");
    ASSERT_EQ(poll().status, SignInStatus::Done);
  }

  qarn_test::TempDir dir_;
  boost::asio::io_context context_;
  std::shared_ptr<account_testing::ScriptedTransport> transport_ = std::make_shared<account_testing::ScriptedTransport>();
  std::shared_ptr<qarn_core::ManualClock> clock_ = std::make_shared<qarn_core::ManualClock>(kStart);
  std::unique_ptr<client::AccountClient> client_ =
      std::make_unique<client::AccountClient>(dir_.path(), transport_, context_.get_executor(), clock_);
};

TEST_F(AccountClientTest, StartAnswersTheCodeThePageAndTheTimes) {
  transport_->then(200, kDeviceCode);
  auto started = account_testing::run_to_end(context_, client_->start_sign_in());
  ASSERT_TRUE(started);
  EXPECT_EQ(client::to_json(*started),
            R"({"userCode":"AB12-CD34","url":"https://)" + std::string(account_host()) +
                R"(/device/?user_code=AB12CD34","expiresAt":1700000600000,"intervalMs":5000})");

  transport_->then_no_answer();
  auto unreachable = account_testing::run_to_end(context_, client_->start_sign_in());
  EXPECT_EQ(unreachable.error(), client::unreachable_sentence());
  transport_->then(500, "{}");
  EXPECT_EQ(account_testing::run_to_end(context_, client_->start_sign_in()).error(), client::kCouldNotStart);
}

TEST_F(AccountClientTest, PollsKeepToTheIntervalAndSlowDownInStepsOfFiveSeconds) {
  EXPECT_EQ(client::to_json(poll()), R"({"status":"idle","message":null,"account":null})");
  start();
  // Two polls inside the interval ask the server once, when it is due.
  clock_->advance(1'000);
  EXPECT_EQ(poll().status, SignInStatus::Pending);
  EXPECT_EQ(polls_sent(), 0u);
  clock_->advance(4'000);
  transport_->then(400, kPendingBody);
  EXPECT_EQ(poll().status, SignInStatus::Pending);
  EXPECT_EQ(polls_sent(), 1u);

  // Three slow-downs (one of them a busy server) make the interval 20 s.
  for (int i = 0; i < 3; ++i) {
    clock_->advance(60'000 - 1);
    if (i == 1) transport_->then(503, "{}");
    else transport_->then(400, kSlowDownBody);
    EXPECT_EQ(poll().status, SignInStatus::Pending);
  }
  EXPECT_EQ(polls_sent(), 4u);
  clock_->advance(20'000 - 1);
  EXPECT_EQ(poll().status, SignInStatus::Pending);
  EXPECT_EQ(polls_sent(), 4u);
  // No answer at all slows down too.
  clock_->advance(1);
  transport_->then_no_answer();
  EXPECT_EQ(poll().status, SignInStatus::Pending);
  clock_->advance(25'000 - 1);
  EXPECT_EQ(poll().status, SignInStatus::Pending);
  EXPECT_EQ(polls_sent(), 5u);
}

TEST_F(AccountClientTest, ALongRunOfSlowDownsStopsAtOneMinute) {
  start();
  for (int i = 0; i < 14; ++i) {
    clock_->advance(60'000);
    if (clock_->now_ms() >= kStart + 600'000) break;
    transport_->then(400, kSlowDownBody);
    poll();
  }
  const std::size_t sent = polls_sent();
  clock_->set(kStart + 540'000 - 1);
  transport_->then(400, kPendingBody);
  poll();
  EXPECT_EQ(polls_sent(), sent) << "the next poll waits the full minute";
}

TEST_F(AccountClientTest, ASignInEndsAtItsExpiryWithoutAsking) {
  start();
  clock_->set(kStart + 600'000);
  EXPECT_EQ(poll().status, SignInStatus::Expired);
  EXPECT_EQ(poll().status, SignInStatus::Idle);
  EXPECT_EQ(polls_sent(), 0u);
}

TEST_F(AccountClientTest, TheServersRefusalsEndTheSignIn) {
  struct Case {
    int status;
    std::string body;
    std::string json;
  };
  const std::vector<Case> cases = {
      {400, R"({"error":"expired_token"})", R"({"status":"expired","message":null,"account":null})"},
      {400, R"({"error":"access_denied"})", R"({"status":"denied","message":null,"account":null})"},
      {400, R"({"error":"invalid_grant"})",
       R"({"status":"failed","message":"Sign-in did not finish. Start again.","account":null})"},
  };
  for (const auto& c : cases) {
    start();
    clock_->advance(5'000);
    transport_->then(static_cast<std::uint16_t>(c.status), c.body);
    EXPECT_EQ(client::to_json(poll()), c.json);
    EXPECT_EQ(poll().status, SignInStatus::Idle);
  }
  EXPECT_FALSE(stored_token());
}

TEST_F(AccountClientTest, ATokenIsStoredAndTheSessionSavedOnce) {
  sign_in();
  EXPECT_EQ(stored_token(), "tok-1");
  auto saved = account::load(dir_.path());
  ASSERT_TRUE(saved);
  ASSERT_TRUE(saved->session);
  EXPECT_EQ(saved->session->email, "");
  EXPECT_EQ(saved->session->signed_in_at, kStart + 5'000);
  EXPECT_EQ(view::to_json(client_->view()), R"({"signedIn":true,"email":null,"onboardingDone":false})");
  EXPECT_EQ(poll().status, SignInStatus::Idle);
  const auto sent = transport_->sent();
  EXPECT_EQ(sent.back().body,
            R"({"client_id":"orvek","device_code":"dc-1","grant_type":"urn:ietf:params:oauth:grant-type:device_code"})");
}

TEST_F(AccountClientTest, CancelEndsTheSignInWithoutARequest) {
  start();
  client_->cancel_sign_in();
  clock_->advance(5'000);
  EXPECT_EQ(poll().status, SignInStatus::Idle);
  EXPECT_EQ(polls_sent(), 0u);
}

TEST_F(AccountClientTest, SignOutForgetsTheTokenWhateverTheServerDoes) {
  // Without a token nothing is sent, and the session still goes.
  ASSERT_TRUE(account::save(dir_.path(), {account::Session{"a@b.c", 1}, true}));
  EXPECT_EQ(view::to_json(account_testing::run_to_end(context_, client_->sign_out())),
            R"({"signedIn":false,"email":null,"onboardingDone":true})");
  EXPECT_TRUE(transport_->sent().empty());

  sign_in();
  transport_->then_no_answer();
  const auto out = account_testing::run_to_end(context_, client_->sign_out());
  EXPECT_FALSE(out.signed_in);
  EXPECT_TRUE(out.onboarding_done);
  EXPECT_FALSE(stored_token());
  const auto sent = transport_->sent().back();
  EXPECT_TRUE(sent.url.ends_with("/api/auth/sign-out"));
  EXPECT_EQ(sent.bearer, "tok-1");
}

TEST_F(AccountClientTest, ABrokenRecordIsReplacedButOneThatCannotBeReadIsKept) {
  // A session without "signed_in_at" is a broken record: it reads as signed
  // out and the next save replaces it.
  ASSERT_TRUE(qarn_core::secrets::set(dir_.path(), account::kStateSecret, R"({"session":{"email":"x"}})"));
  EXPECT_FALSE(client_->view().signed_in);
  EXPECT_FALSE(client_->state_unreadable());
  sign_in();
  EXPECT_TRUE(client_->view().signed_in);
  ASSERT_TRUE(account_testing::run_to_end(context_, client_->sign_out()).onboarding_done == false);

  // A record the disk will not give back (here a folder in its place) is
  // kept as it is: the token is still stored, the session not, and views
  // show signed out.
  const auto record = dir_.path() / "secrets" / "account-state.secret";
  std::filesystem::remove(record);
  std::filesystem::create_directories(record / "held");
  EXPECT_FALSE(client_->view().signed_in);
  EXPECT_TRUE(client_->state_unreadable());
  sign_in();
  EXPECT_EQ(stored_token(), "tok-1");
  EXPECT_FALSE(client_->view().signed_in);
  EXPECT_TRUE(std::filesystem::exists(record / "held"));
}

TEST(AccountRecord, ReadsStrictlyAndWritesInKeyOrder) {
  EXPECT_EQ(account::to_json({account::Session{"a@b.c", 5}, true}),
            R"({"session":{"email":"a@b.c","signed_in_at":5},"onboarding_done":true})");
  EXPECT_EQ(account::to_json({}), R"({"session":null,"onboarding_done":false})");
  struct Case {
    std::string text;
    std::optional<account::AccountState> state;
  };
  const std::vector<Case> cases = {
      {"{}", account::AccountState{}},
      {R"({"onboarding_done":true,"extra":[1,{"a":2}]})", account::AccountState{std::nullopt, true}},
      {R"({"session":{"email":"","signed_in_at":-4,"more":1}})", account::AccountState{account::Session{"", -4}, false}},
      {R"({"session":{"email":"a"}})", std::nullopt},
      {R"({"session":{"email":"a","email":"b","signed_in_at":1}})", std::nullopt},
      {R"({"onboarding_done":true,"onboarding_done":true})", std::nullopt},
      {R"({"session":null,"session":null})", std::nullopt},
      {R"({"session":{"email":"a","signed_in_at":1.5}})", std::nullopt},
      {R"({"onboarding_done":"yes"})", std::nullopt},
      {R"({"session":null} x)", std::nullopt},
      {"[]", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(account::from_json(c.text), c.state) << c.text;
}

}  // namespace
}  // namespace account_client_test
