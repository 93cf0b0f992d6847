// Invites against the loopback test relay: made on one device, redeemed on
// another, and every way the relay or the payload can fail them; a device
// the relay made for an invite that cannot be completed is removed again.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "qarn_sync/base64.hpp"
#include "qarn_sync/crypto.hpp"
#include "qarn_sync/invite.hpp"
#include "qarn_sync/setup_string.hpp"
#include "relay_fixture.hpp"

namespace qarn_sync::invite_test {
namespace {

using nlohmann::json;

qarn_core::Key group_key() {
  std::array<std::uint8_t, qarn_core::kKeyBytes> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return qarn_core::Key(bytes);
}

std::int64_t wall_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class InviteTest : public testing::LoopbackRelay {
 protected:
  SyncConfig running(SyncMethod method = SyncMethod::self_hosted) const {
    auto config = SyncConfig::self_hosted(relay_->url(), device_.id, Token(device_.token), group_key());
    config.method = method;
    return config;
  }

  Result<invite::CreatedInvite> create(SyncMethod method = SyncMethod::self_hosted) {
    return testing::finish(invite::create(api(), running(method), "  Laptop 2 "));
  }

  Result<SyncConfig> redeem(const invite::CreatedInvite& made) {
    auto parsed = setup_string::parse(made.text);
    if (!parsed) return std::unexpected(parsed.error());
    auto& invite = std::get<setup_string::Invite>(*parsed);
    return testing::finish(invite::redeem(transport_, invite.relay_url, std::string(invite.invite_id.text()),
                                          invite.invite_key));
  }

  // The methods and targets the relay saw since the last clear.
  std::vector<std::string> seen() const {
    std::vector<std::string> out;
    for (const auto& r : relay_->requests()) out.push_back(r.method + " " + r.target);
    return out;
  }

  bool device_listed(const std::string& id) {
    auto devices = testing::finish(api().list_devices());
    EXPECT_TRUE(devices) << devices.error().message();
    for (const auto& d : devices.value_or(std::vector<DeviceInfo>{}))
      if (d.device_id == id) return true;
    return false;
  }

  void answer(std::string method, std::string path, int status, json body) {
    relay_->fail({.method = std::move(method), .path_prefix = std::move(path), .status = status, .body = body.dump()});
  }
};

TEST_F(InviteTest, AnInviteMadeOnOneDeviceOpensOnAnotherOnceAndTheRelayNeverHoldsAKey) {
  relay_->clear_requests();
  auto made = create();
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_NEAR(static_cast<double>(made->expires_ms), static_cast<double>(wall_now_ms() + 900'000), 30'000.0);

  const auto requests = relay_->requests();
  const auto targets = seen();
  ASSERT_EQ(targets.size(), 3u);
  EXPECT_EQ(targets[0], "GET /v1/capabilities");
  EXPECT_EQ(targets[1], "POST /v1/invites");
  EXPECT_TRUE(targets[2].starts_with("PUT /v1/invites/")) << targets[2];
  EXPECT_EQ(requests[1].body, R"({"device_name":"Laptop 2","ttl_s":900})");

  auto parsed = setup_string::parse(made->text);
  ASSERT_TRUE(parsed);
  const auto& invite = std::get<setup_string::Invite>(*parsed);
  const std::string invite_key = to_base64url(invite.invite_key.bytes());
  const std::string sync_key = to_base64(group_key().bytes());
  for (const auto& r : requests) {
    EXPECT_EQ(r.body.find(invite_key), std::string::npos) << r.target;
    EXPECT_EQ(r.body.find(sync_key), std::string::npos) << r.target;
  }

  relay_->clear_requests();
  auto joined = redeem(*made);
  ASSERT_TRUE(joined) << joined.error().message();
  EXPECT_EQ(relay_->requests().at(0).authorization, std::nullopt);
  EXPECT_EQ(joined->method, SyncMethod::self_hosted);
  EXPECT_EQ(joined->relay_url, relay_->url());
  EXPECT_EQ(joined->domain, std::nullopt);
  EXPECT_TRUE(joined->key == group_key());
  EXPECT_NE(joined->device_id, device_.id);
  EXPECT_TRUE(device_listed(joined->device_id));

  auto again = redeem(*made);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), invite::kNotValid);

  // The new device gives itself back.
  ASSERT_TRUE(testing::finish(invite::give_back(transport_, *joined)));
  EXPECT_FALSE(device_listed(joined->device_id));
}

TEST_F(InviteTest, OnlyAnOwnServerThatMakesInvitesIsAsked) {
  struct Case {
    std::string what;
    SyncMethod method;
    std::optional<std::pair<std::string, int>> fault;  // method and status of a faulted reply
    std::string_view sentence;
    std::vector<std::string> requests;
  };
  const std::vector<Case> cases = {
      {"hosted account", SyncMethod::cloud, std::nullopt, invite::kOnlyOwnServer, {}},
      {"sync folder", SyncMethod::folder, std::nullopt, invite::kOnlyOwnServer, {}},
      {"capabilities 404", SyncMethod::self_hosted, std::pair{"GET", 404}, invite::kNoInvites,
       {"GET /v1/capabilities"}},
      {"invites 405", SyncMethod::self_hosted, std::pair{"POST", 405}, invite::kNoInvites,
       {"GET /v1/capabilities", "POST /v1/invites"}},
      {"invites 429", SyncMethod::self_hosted, std::pair{"POST", 429}, invite::kTooManyOpen,
       {"GET /v1/capabilities", "POST /v1/invites"}},
  };
  for (const auto& c : cases) {
    relay_->clear_requests();
    if (c.fault) answer(c.fault->first, c.fault->first == "GET" ? "/v1/capabilities" : "/v1/invites", c.fault->second, json::object());
    auto made = create(c.method);
    ASSERT_FALSE(made) << c.what;
    EXPECT_EQ(made.error().message(), c.sentence) << c.what;
    EXPECT_EQ(seen(), c.requests) << c.what;
  }

  answer("GET", "/v1/capabilities", 200, {{"invites", false}});
  auto made = create();
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message(), invite::kNoInvites);
}

TEST_F(InviteTest, AReplyOfTheWrongShapeOrAFailedDepositRemovesTheNewDevice) {
  struct Case {
    std::string what;
    std::string invite_id;
    std::size_t token_bytes;
    std::optional<int> put_status;  // none: no PUT expected
  };
  const std::vector<Case> cases = {
      {"invite id of 42", std::string(42, 'i'), 10, std::nullopt},
      {"token of 513", std::string(43, 'i'), 513, std::nullopt},
      {"deposit answered 500", std::string(43, 'i'), 512, 500},
  };
  for (const auto& c : cases) {
    const auto extra = relay_->add_device("made for the invite");
    answer("POST", "/v1/invites",
           200, {{"invite_id", c.invite_id}, {"device_id", extra.id}, {"token", std::string(c.token_bytes, 't')},
                 {"expires_ms", 5}});
    if (c.put_status) answer("PUT", "/v1/invites/", *c.put_status, {{"error", "disk full"}});
    relay_->clear_requests();
    auto made = create();
    ASSERT_FALSE(made) << c.what;
    if (c.put_status) {
      EXPECT_TRUE(made.error().is(SyncError::Kind::Refused)) << c.what;
      EXPECT_EQ(made.error().status(), 500) << c.what;
    } else {
      EXPECT_EQ(made.error().message(), invite::kBadReply) << c.what;
      EXPECT_TRUE(made.error().is(SyncError::Kind::Protocol)) << c.what;
    }
    EXPECT_EQ(seen().back(), "DELETE /v1/devices/" + extra.id) << c.what;
    EXPECT_FALSE(device_listed(extra.id)) << c.what;
  }

  // A device id that cannot stand in a path is never sent back.
  answer("POST", "/v1/invites", 200,
         {{"invite_id", std::string(43, 'i')}, {"device_id", "a/b"}, {"token", "t"}, {"expires_ms", 5}});
  relay_->clear_requests();
  auto made = create();
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message(), invite::kBadReply);
  EXPECT_EQ(seen().size(), 2u);
}

TEST_F(InviteTest, TheDepositsExpiryWinsOnlyWhenItIsAWholeNumber) {
  const std::vector<std::pair<json, std::int64_t>> cases = {
      {json::object(), 5}, {{{"expires_ms", 1.5}}, 5}, {{{"expires_ms", 77}}, 77}};
  for (const auto& [put_reply, expected] : cases) {
    const auto extra = relay_->add_device("new");
    answer("POST", "/v1/invites", 200,
           {{"invite_id", std::string(43, 'i')}, {"device_id", extra.id}, {"token", "t"}, {"expires_ms", 5}});
    answer("PUT", "/v1/invites/", 200, put_reply);
    auto made = create();
    ASSERT_TRUE(made) << made.error().message();
    EXPECT_EQ(made->expires_ms, expected) << put_reply.dump();
  }
}

TEST_F(InviteTest, RedeemingAnswersItsSentences) {
  relay_->clear_requests();
  auto short_id = testing::finish(invite::redeem(transport_, relay_->url(), std::string(42, 'a'), group_key()));
  ASSERT_FALSE(short_id);
  EXPECT_EQ(short_id.error().message(), invite::kNotValid);
  EXPECT_TRUE(relay_->requests().empty());

  auto bad_address = testing::finish(invite::redeem(transport_, "ftp://x", std::string(43, 'a'), group_key()));
  ASSERT_FALSE(bad_address);
  EXPECT_EQ(bad_address.error().message(), "The sync server address must start with https://.");

  const std::vector<std::tuple<int, json, std::string_view>> cases = {
      {429, json::object(), invite::kTooManyTries},
      {200, json::object(), invite::kBadReply},
      {200, {{"sealed", "not base64"}}, invite::kNotOpened},
      {200, {{"sealed", std::string(invite::kMaxSealedChars + 4, 'A')}}, invite::kNotOpened},
  };
  for (const auto& [status, reply, sentence] : cases) {
    answer("POST", "/v1/invites/", status, reply);
    auto redeemed = testing::finish(invite::redeem(transport_, relay_->url(), std::string(43, 'a'), group_key()));
    ASSERT_FALSE(redeemed) << reply.dump().substr(0, 40);
    EXPECT_EQ(redeemed.error().message(), sentence) << reply.dump().substr(0, 40);
  }
}

std::vector<std::uint8_t> sealed_payload(std::string_view json_text, std::string_view id = std::string(43, 'a')) {
  return invite::seal_payload(group_key(), id, crypto::bytes_of(json_text));
}

std::string open_error(const std::vector<std::uint8_t>& sealed, std::string_view id = std::string(43, 'a'),
                       const qarn_core::Key& key = group_key()) {
  auto opened = invite::open_payload(key, id, "https://r.example", sealed);
  return opened ? "opened" : opened.error().message();
}

TEST(InvitePayload, OpensOnlyWithItsKeyAndInviteIdAndUsableValues) {
  const std::string key = to_base64(group_key().bytes());
  auto payload = [&](std::string_view v, std::string_view id, std::string_view more = "") {
    return fmt::format(R"({{{}"device_id":"{}","token":"tok","sync_key":"{}"{}}})", v, id, key, more);
  };
  invite::Payload written{.device_id = "dev-1", .token = qarn_core::Secret("tok"), .name = "Laptop 2",
                          .sync_key = qarn_core::Secret(key)};
  const auto text = invite::write_payload(written);
  EXPECT_EQ(text.text(), R"({"v":1,"device_id":"dev-1","token":"tok","name":"Laptop 2","sync_key":")" + key + "\"}");
  EXPECT_EQ(open_error(sealed_payload(text.text())), "opened");

  std::array<std::uint8_t, qarn_core::kKeyBytes> other_bytes{};
  const qarn_core::Key other_key(other_bytes);
  const std::vector<std::pair<std::string, std::string_view>> cases = {
      {open_error(sealed_payload(text.text()), std::string(42, 'a') + "b"), invite::kNotOpened},
      {open_error(sealed_payload(text.text()), std::string(43, 'a'), other_key), invite::kNotOpened},
      {open_error(sealed_payload(payload(R"("v":2,)", "dev-1"))), invite::kNewerVersion},
      {open_error(sealed_payload(payload(R"("v":0,)", "dev-1"))), invite::kNotOpened},
      {open_error(sealed_payload(payload("", "dev-1"))), invite::kNotOpened},
      {open_error(sealed_payload(payload(R"("v":1,)", "dev.1"))), invite::kNotOpened},
      {open_error(sealed_payload(payload(R"("v":1,)", "dev-1", R"(,"v":1)"))), invite::kNotOpened},
      {open_error(sealed_payload(payload(R"("v":1,)", "dev-1", R"(,"extra":[1])"))), "opened"},
      {open_error(sealed_payload(R"({"v":1,"device_id":"d","token":"t","sync_key":"AAAA"})")), invite::kNotOpened},
      {open_error(sealed_payload(R"({"v":1,"device_id":"d","token":"","sync_key":")" + key + "\"}")),
       invite::kNotOpened},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].first, cases[i].second) << "case " << i;
}

TEST(InvitePayload, AnInviteIdIsFortyThreeUrlSafeCharacters) {
  EXPECT_TRUE(invite::well_formed(std::string(40, 'a') + "Z9-"));
  EXPECT_TRUE(invite::well_formed(std::string(42, 'a') + "_"));
  for (const std::string bad : {std::string(42, 'a'), std::string(44, 'a'), std::string(42, 'a') + "+",
                                std::string(42, 'a') + "/", std::string(42, 'a') + "="})
    EXPECT_FALSE(invite::well_formed(bad)) << bad;
}

}  // namespace
}  // namespace qarn_sync::invite_test
