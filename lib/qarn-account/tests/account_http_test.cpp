// The account client over its real HTTP transport against the loopback
// stand-in for the account server: the whole sign-in and sign-out as the
// server sees them, and answers the transport does not take.
#include <gtest/gtest.h>

#include <future>
#include <set>

#include "account_test_support.hpp"
#include "fake_accounts.hpp"
#include "qarn_account/address.hpp"
#include "qarn_account/client.hpp"
#include "qarn_account/wire.hpp"
#include "qarn_core/keys/secrets.hpp"
#include "temp_dir.hpp"
#include "run_within.hpp"

namespace account_http_test {
namespace {

using namespace qarn_account;
using account_testing::run_to_end;

class AccountOverHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start());
    env_ = std::make_unique<account_testing::AccountEnv>(std::string(kAccountsUrlEnv), server_.base() + "/");
    auto made = transport::HttpTransport::create();
    ASSERT_TRUE(made) << made.error().text;
    transport_ = *made;
    client_ = std::make_unique<client::AccountClient>(dir_.path(), transport_, context_.get_executor(), clock_);
  }

  qarn_test::TempDir dir_;
  qarn_test::FakeAccounts server_;
  std::unique_ptr<account_testing::AccountEnv> env_;
  boost::asio::io_context context_;
  std::shared_ptr<qarn_core::ManualClock> clock_ = std::make_shared<qarn_core::ManualClock>(1'000'000);
  std::shared_ptr<transport::HttpTransport> transport_;
  std::unique_ptr<client::AccountClient> client_;
};

TEST_F(AccountOverHttp, SignsInAndOutAgainstTheServer) {
  EXPECT_EQ(client_->base(), server_.base());
  auto started = run_to_end(context_, client_->start_sign_in());
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(started->user_code, "AB12-CD34");
  const auto asked = server_.seen("/api/auth/device/code");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].body, R"({"client_id":"orvek"})");
  EXPECT_EQ(asked[0].content_type, "application/json");

  clock_->advance(1'000);
  EXPECT_EQ(run_to_end(context_, client_->poll_sign_in()).status, client::SignInStatus::Pending);
  server_.then_token({200, R"({"access_token":"tok-over-http","token_type":"bearer"})"});
  clock_->advance(1'000);
  EXPECT_EQ(run_to_end(context_, client_->poll_sign_in()).status, client::SignInStatus::Done);
  EXPECT_EQ(server_.seen("/api/auth/device/token").size(), 2u);

  EXPECT_FALSE(run_to_end(context_, client_->sign_out()).signed_in);
  const auto out = server_.seen("/api/auth/sign-out");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].authorization, "Bearer tok-over-http");
  EXPECT_EQ(out[0].body, "{}");
  auto token = qarn_core::secrets::get(dir_.path(), qarn_core::account::kTokenSecret);
  ASSERT_TRUE(token);
  EXPECT_FALSE(*token);
}

TEST_F(AccountOverHttp, ExchangesAtOnceAreAnsweredAndPollsKeepTheirConnection) {
  constexpr int kAtOnce = 3;
  std::vector<std::future<qarn_support::Result<transport::Response, transport::NetError>>> sent;
  for (int i = 0; i < kAtOnce; ++i)
    sent.push_back(boost::asio::co_spawn(context_, transport_->send(wire::device_code_req(server_.base())),
                                         boost::asio::use_future));
  qarn_test::run_within(context_, "the exchanges at once");
  for (auto& one : sent) {
    auto answer = one.get();
    ASSERT_TRUE(answer) << answer.error().text;
    EXPECT_EQ(answer->status, 200);
  }
  std::set<int> burst;
  for (const auto& seen : server_.seen("/api/auth/device/code")) burst.insert(seen.remote_port);

  // The server ends a connection after its fifth request; these make five.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(run_to_end(context_, transport_->send(wire::device_code_req(server_.base()))));
  const auto asked = server_.seen("/api/auth/device/code");
  ASSERT_EQ(asked.size(), kAtOnce + 2u);
  EXPECT_EQ(asked[kAtOnce].remote_port, asked[kAtOnce + 1].remote_port) << "one poll after another, one connection";
  EXPECT_TRUE(burst.contains(asked[kAtOnce].remote_port)) << "taken up from the exchanges before";
}

TEST_F(AccountOverHttp, RedirectsAreAnswersAndOversizedBodiesAreNone) {
  server_.set_device_code({302, R"({"device_code":"d","user_code":"u"})"});
  EXPECT_EQ(run_to_end(context_, client_->start_sign_in()).error(), client::kCouldNotStart);

  std::string huge = R"({"device_code":"d","user_code":"u","padding":")" + std::string(70'000, 'x') + "\"}";
  server_.set_device_code({200, huge});
  auto request = wire::device_code_req(server_.base());
  auto sent = run_to_end(context_, transport_->send(std::move(request)));
  ASSERT_FALSE(sent);
  EXPECT_EQ(run_to_end(context_, client_->start_sign_in()).error(), client::unreachable_sentence());

  server_.stop();
  auto refused = run_to_end(context_, transport_->send(wire::device_code_req(server_.base())));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text.find(server_.base()), std::string::npos) << refused.error().text;
}

}  // namespace
}  // namespace account_http_test
