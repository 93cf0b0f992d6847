// The sign-in's requests as the server receives them and the readers of its
// answers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "qarn_account/address.hpp"
#include "qarn_account/wire.hpp"

namespace account_wire_test {
namespace {

using namespace qarn_account;
using transport::Response;

std::string built_in() { return "https://" + std::string(account_host()); }

TEST(AccountWire, RequestsPostSortedJsonAndTheTokenAsBearer) {
  const auto start = wire::device_code_req("http://127.0.0.1:5");
  EXPECT_EQ(start.url, "http://127.0.0.1:5/api/auth/device/code");
  EXPECT_EQ(start.body, R"({"client_id":"orvek"})");
  EXPECT_FALSE(start.bearer);

  const auto poll = wire::device_token_req("http://127.0.0.1:5", "dc-1");
  EXPECT_EQ(poll.url, "http://127.0.0.1:5/api/auth/device/token");
  EXPECT_EQ(poll.body, R"({"client_id":"orvek","device_code":"dc-1","grant_type":)"
                       R"("urn:ietf:params:oauth:grant-type:device_code"})");

  const auto out = wire::sign_out_req("http://127.0.0.1:5", "tok");
  EXPECT_EQ(out.url, "http://127.0.0.1:5/api/auth/sign-out");
  EXPECT_EQ(out.body, "{}");
  ASSERT_TRUE(out.bearer);
  EXPECT_EQ(out.bearer->text(), "tok");
}

TEST(AccountWire, DeviceCodeShowsTheCodeAndOpensOnlyOurPages) {
  const std::string host(account_host());
  const auto read = [](const std::string& body, const std::string& base, std::uint16_t status = 200) {
    return wire::parse_device_code(Response{status, body}, base);
  };
  auto plain = read(R"({"device_code":"d","user_code":" ab12 cd34 "})", built_in());
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->user_code, "AB12-CD34");
  EXPECT_EQ(plain->url, built_in() + "/device/?user_code=AB12CD34");
  EXPECT_EQ(plain->interval, 5u);
  EXPECT_EQ(plain->expires_in, 900u);

  EXPECT_EQ(read(R"({"device_code":"d","user_code":"a-b-c-d-e"})", built_in())->user_code, "ABCDE");

  struct Page {
    std::string page;
    std::string base;
    bool kept;
  };
  const std::vector<Page> pages = {
      {"https://" + host + "/device?code=1", built_in(), true},
      {"https://eu." + host + "/device", built_in(), true},
      {"http://" + host + "/device", built_in(), false},
      {"https://phish.example/device", built_in(), false},
      {"http://127.0.0.1:7/device/x", "http://127.0.0.1:7", true},
      {"https://phish.example/device", "http://127.0.0.1:7", false},
  };
  for (const auto& p : pages) {
    const nlohmann::json body = {{"device_code", "d"}, {"user_code", "ab12cd34"}, {"verification_uri_complete", p.page}};
    auto got = read(body.dump(), p.base);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->url, p.kept ? p.page : p.base + "/device/?user_code=AB12CD34") << p.page;
  }
}

TEST(AccountWire, IntervalAndLifetimeAreBroughtIntoRange) {
  struct Case {
    std::string fields;
    std::uint64_t interval;
    std::uint64_t expires_in;
  };
  const std::vector<Case> cases = {
      {R"("interval":0,"expires_in":10)", 1, 60},
      {R"("interval":120,"expires_in":86400)", 60, 3600},
      {R"("interval":" +7 ")", 7, 900},
      {R"("interval":-3)", 5, 900},
      {R"("interval":2.5)", 5, 900},
      {R"("interval":"7s","expires_in":"99999999999999999999")", 5, 900},
  };
  for (const auto& c : cases) {
    auto got = wire::parse_device_code(Response{200, R"({"device_code":"d","user_code":"u",)" + c.fields + "}"},
                                       built_in());
    ASSERT_TRUE(got) << c.fields;
    EXPECT_EQ(got->interval, c.interval) << c.fields;
    EXPECT_EQ(got->expires_in, c.expires_in) << c.fields;
  }
}

TEST(AccountWire, DeviceCodeFailsWithTheStatusWhenItStartsNothing) {
  const auto failure = [](std::uint16_t status, const std::string& body) {
    auto got = wire::parse_device_code(Response{status, body}, built_in());
    return got ? std::string("started") : got.error();
  };
  EXPECT_EQ(failure(200, R"({"device_code":"d"})"), "the account server answered 200");
  EXPECT_EQ(failure(200, R"({"device_code":"d","user_code":"   "})"), "the account server answered 200");
  EXPECT_EQ(failure(302, R"({"device_code":"d","user_code":"u"})"), "the account server answered 302");
  EXPECT_EQ(failure(200, "not json"), "the account server answered 200");
}

TEST(AccountWire, TokenAnswersReadByStatusThenErrorCode) {
  using Kind = std::size_t;
  struct Case {
    std::uint16_t status;
    std::string body;
    Kind kind;  // index into TokenPoll
    std::string text;
  };
  constexpr Kind kPending = 0, kSlowDown = 1, kExpired = 2, kDenied = 3, kToken = 4, kFailed = 5;
  const std::vector<Case> cases = {
      {503, R"({"error":"access_denied"})", kSlowDown, ""},
      {429, "", kSlowDown, ""},
      {501, "", kFailed, "the account server answered 501"},
      {400, R"({"error":" slow_down "})", kSlowDown, ""},
      {400, R"({"error":"authorization_pending"})", kPending, ""},
      {400, R"({"error":"expired_token"})", kExpired, ""},
      {403, R"({"error":"access_denied"})", kDenied, ""},
      {400, R"({"error":"invalid_grant"})", kFailed, "the account server answered 400"},
      {400, R"({"error":"invalid_grant","error_description":" code used "})", kFailed, "code used"},
      {200, R"({"access_token":""})", kFailed, "the account server sent no token"},
      {200, R"({"access_token":" tok-1 "})", kToken, "tok-1"},
  };
  for (const auto& c : cases) {
    const auto got = wire::parse_device_token(Response{c.status, c.body});
    EXPECT_EQ(got.index(), c.kind) << c.status << " " << c.body;
    if (const auto* failed = std::get_if<wire::poll::Failed>(&got)) EXPECT_EQ(failed->text, c.text);
    if (const auto* token = std::get_if<wire::poll::Token>(&got)) EXPECT_EQ(token->token.text(), c.text);
  }
}

}  // namespace
}  // namespace account_wire_test
