// Connecting devices to the account on the loopback hosted service: the
// first device makes the key, a second waits and gets it handed over by the
// first device's transport or opens it with the recovery code, and connects
// cut off half-way resume without a second key.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "hosted/test_hosted.hpp"
#include "lib/qarn-core/tests/test_support.hpp"
#include "qarn_sync/cloud/account_session.hpp"
#include "qarn_sync/cloud/cloud_transport.hpp"
#include "qarn_sync/cloud/connect.hpp"
#include "qarn_sync/cloud/recovery.hpp"
#include "qarn_sync/cloud/service.hpp"
#include "qarn_sync/http_transport.hpp"
#include "qarn_support/text.hpp"
#include "relay_fixture.hpp"

namespace qarn_sync::cloud_connect_test {
namespace {

using nlohmann::json;
using qarn_core::testing::TempDir;

std::size_t requests_to(const std::vector<qarn_test::RelayRequest>& seen, std::string_view method,
                        std::string_view path) {
  return std::count_if(seen.begin(), seen.end(),
                       [&](const auto& r) { return r.method == method && r.target == path; });
}

// One computer: its data folder and library, signed in with `token`.
struct Computer {
  Computer(const qarn_test::TestHosted& hosted, std::string_view token)
      : db(std::make_shared<qarn_core::Db>(qarn_core::testing::open_fresh(dir))) {
    EXPECT_TRUE(qarn_core::secrets::set(dir.path(), "account-token", token));
    session = std::make_shared<cloud::AccountSession>(dir.path(), db);
    inner = HttpTransport::trusting(hosted.url(), hosted.ca_file()).value();
    cloud = cloud::Cloud{.base = hosted.url(),
                         .data_dir = dir.path(),
                         .db = db,
                         .transport = std::make_shared<WithBearer>(inner, session),
                         .source = session};
  }

  Result<cloud::Connection> connect(std::string name = "Laptop") {
    return testing::finish(cloud::connect(cloud, std::move(name)));
  }
  Result<cloud::Connection> poll() { return testing::finish(cloud::poll_key(cloud)); }
  // Saves and finishes a finished connect, as the app does.
  void finish(const cloud::Connected& done) {
    ASSERT_TRUE(done.config.save(dir.path(), *db));
    ASSERT_TRUE(cloud::finish(dir.path(), *db, done.code));
  }

  TempDir dir;
  std::shared_ptr<qarn_core::Db> db;
  std::shared_ptr<cloud::AccountSession> session;
  std::shared_ptr<Transport> inner;
  cloud::Cloud cloud;
};

class HostedConnect : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "hosted");
    auto started = qarn_test::TestHosted::start(dir_ / "hosted");
    ASSERT_TRUE(started) << started.error();
    hosted_ = std::move(*started);
    hosted_->accept("token-of-the-second");
    first_ = std::make_unique<Computer>(*hosted_, hosted_->account_token());
    second_ = std::make_unique<Computer>(*hosted_, "token-of-the-second");
  }

  // The first computer connects and makes the account's key.
  cloud::Connected first_connects() {
    auto connected = first_->connect();
    EXPECT_TRUE(connected) << connected.error().message();
    EXPECT_EQ(connected->index(), 0u);
    return std::get<cloud::Connected>(std::move(*connected));
  }

  // The key id the recovery data was put with.
  std::string put_key_id() const {
    for (const auto& r : hosted_->requests())
      if (r.method == "PUT" && r.target == "/v1/keys/recovery") return json::parse(r.body).value("key_id", "");
    return {};
  }

  TempDir dir_;
  std::unique_ptr<qarn_test::TestHosted> hosted_;
  std::unique_ptr<Computer> first_;
  std::unique_ptr<Computer> second_;
};

TEST(CloudPollInterval, TheServicesHintIsBroughtIntoOneToThreeHundredSeconds) {
  const std::vector<std::pair<std::string, std::uint64_t>> cases = {
      {"{}", 5}, {R"({"key_poll_hint_s":0})", 1}, {R"({"key_poll_hint_s":2})", 2},
      {R"({"key_poll_hint_s":1000})", 300}, {R"({"key_poll_hint_s":2.5})", 5}, {R"({"key_poll_hint_s":-3})", 5},
      {R"({"key_poll_hint_s":"7"})", 5}, {"null", 5},
  };
  for (const auto& [reply, seconds] : cases) EXPECT_EQ(cloud::poll_interval_of(json::parse(reply)), seconds) << reply;
}

TEST_F(HostedConnect, TheFirstDeviceMakesTheKeyAndPutsItsRecoveryDataOnce) {
  const auto made = first_connects();
  EXPECT_TRUE(made.show);
  ASSERT_TRUE(made.code);
  EXPECT_EQ(qarn_support::split_space(made.code->text()).size(), 8u);
  EXPECT_EQ(made.config.method, SyncMethod::cloud);
  EXPECT_EQ(made.config.relay_url, hosted_->url());
  EXPECT_EQ(made.config.domain, made.config.device_id);

  const auto seen = hosted_->requests();
  EXPECT_EQ(requests_to(seen, "PUT", "/v1/keys/recovery"), 1u);
  EXPECT_EQ(requests_to(seen, "GET", "/v1/keys/mine"), 0u) << "the registration said create";
  EXPECT_EQ(put_key_id().size(), 22u);
  EXPECT_EQ(put_key_id(), cloud::key_id(made.config.key));
  EXPECT_EQ(cloud::state(*first_->db, "cloud_wait_device").value(), made.config.device_id);
  EXPECT_EQ(cloud::state(*first_->db, "cloud_key_creator").value(), "1");
  EXPECT_TRUE(cloud::state(*first_->db, "cloud_session_fp").value());
  // The recovery data opens with the code shown.
  auto opened = cloud::open_recovery(*hosted_->recovery_record(), made.code->text());
  ASSERT_TRUE(opened);
  EXPECT_TRUE(*opened == made.config.key);
}

TEST_F(HostedConnect, ACutOffConnectResumesFromItsPendingKeyWithoutASecondPut) {
  const auto made = first_connects();
  // The app stopped before saving: the next connect finds the key held.
  auto again = first_->connect();
  ASSERT_TRUE(again) << again.error().message();
  ASSERT_EQ(again->index(), 0u);
  const auto& resumed = std::get<cloud::Connected>(*again);
  EXPECT_TRUE(resumed.show);
  EXPECT_TRUE(resumed.config.key == made.config.key);
  EXPECT_EQ(resumed.code->text(), made.code->text());
  EXPECT_EQ(requests_to(hosted_->requests(), "PUT", "/v1/keys/recovery"), 1u);
}

TEST_F(HostedConnect, RegistrationProvesItselfAndGivesUpAfterThreePosts) {
  hosted_->set_proofs_asked(1);
  first_connects();
  auto seen = hosted_->requests();
  ASSERT_EQ(requests_to(seen, "POST", "/v1/devices"), 2u);
  EXPECT_EQ(hosted_->bad_proofs(), 0);

  hosted_->clear_requests();
  const json asked = {{"code", "proof_needed"},
                      {"challenge", "7.AAAAAAAAAAAAAAAAAAAAAA"},
                      {"server_public", cloud::DeviceKeys::create_new(dir_.path()).value().public_b64()}};
  hosted_->fail({.method = "POST", .path_prefix = "/v1/devices", .times = 5, .status = 409, .body = asked.dump()});
  auto refused = second_->connect();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status(), 409) << refused.error().message();
  EXPECT_EQ(requests_to(hosted_->requests(), "POST", "/v1/devices"), 3u);
  EXPECT_FALSE(cloud::state(*second_->db, "cloud_wait_device").value()) << "nothing written before registration";
}

TEST_F(HostedConnect, ADeviceInUseGetsANewKeyPairThatStaysEvenWhenRefusedAgain) {
  const auto before = cloud::DeviceKeys::load_or_create(first_->dir.path()).value().public_b64();
  hosted_->fail({.method = "POST", .path_prefix = "/v1/devices", .status = 409,
                 .body = R"({"code":"device_in_use","error":"taken"})"});
  hosted_->fail({.method = "POST", .path_prefix = "/v1/devices", .status = 403,
                 .body = R"({"code":"device_removed","error":"gone"})"});
  auto refused = first_->connect();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status(), 403);
  EXPECT_EQ(requests_to(hosted_->requests(), "POST", "/v1/devices"), 2u);
  const auto after = cloud::DeviceKeys::load(first_->dir.path()).value();
  ASSERT_TRUE(after);
  EXPECT_NE(after->public_b64(), before);
}

TEST_F(HostedConnect, AHandedOverKeyTheServiceRefusesLeavesNoPendingKey) {
  const auto made = first_connects();
  first_->finish(made);
  ASSERT_EQ(second_->connect()->index(), 1u);
  cloud::CloudTransport giving(first_->inner, made.config, first_->session);
  ASSERT_TRUE(testing::finish(giving.send(Request{.method = Method::Get, .path = "/v1/ops?after=0&limit=500&wait=0"})));
  hosted_->fail({.method = "POST", .path_prefix = "/v1/keys/mine", .status = 409,
                 .body = R"({"code":"wrong_key","error":"no"})"});
  auto refused = second_->poll();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "wrong_key");
  EXPECT_FALSE(cloud::pending(second_->dir.path()).value());
}

TEST_F(HostedConnect, ASecondDeviceWaitsUntilTheFirstDevicesTransportHandsTheKeyOver) {
  const auto made = first_connects();
  first_->finish(made);

  auto waiting = second_->connect("  ");
  ASSERT_TRUE(waiting) << waiting.error().message();
  ASSERT_EQ(waiting->index(), 1u);
  const auto& wait = std::get<cloud::Waiting>(*waiting);
  EXPECT_TRUE(wait.recovery_offered);
  auto listed = hosted_->devices();
  EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [](const auto& d) { return d.name == "This device"; }));
  auto still = second_->poll();
  ASSERT_TRUE(still);
  EXPECT_EQ(still->index(), 1u);

  // The first device's next pull hands the key over.
  cloud::CloudTransport giving(first_->inner, made.config, first_->session);
  auto pulled = testing::finish(giving.send(Request{.method = Method::Get, .path = "/v1/ops?after=0&limit=500&wait=0"}));
  ASSERT_TRUE(pulled) << pulled.error().message();
  auto ready = second_->poll();
  ASSERT_TRUE(ready) << ready.error().message();
  ASSERT_EQ(ready->index(), 0u);
  const auto& got = std::get<cloud::Connected>(*ready);
  EXPECT_FALSE(got.show);
  EXPECT_TRUE(got.config.key == made.config.key);
  EXPECT_EQ(cloud::key_id(got.config.key), put_key_id());
  ASSERT_TRUE(got.code);
  EXPECT_EQ(got.code->text(), made.code->text());
}

TEST_F(HostedConnect, ARecoveryCodeOpensTheKeyOnlyWhenRightAndOnlyWhileConnecting) {
  // No connect in progress: nothing is sent.
  hosted_->clear_requests();
  auto early = testing::finish(cloud::use_recovery_code(second_->cloud, qarn_core::Secret("a b c d e f g h")));
  ASSERT_FALSE(early);
  EXPECT_TRUE(hosted_->requests().empty());

  const auto made = first_connects();
  first_->finish(made);
  ASSERT_EQ(second_->connect()->index(), 1u);

  auto words = qarn_support::split_space(made.code->text());
  std::string wrong_word;
  for (std::size_t i = 0; i < words.size(); ++i)
    wrong_word += (i ? " " : "") + std::string(i == 3 ? "zzzz" : words[i]);
  std::string other_code(cloud::new_recovery_code().text());
  for (const auto& typed : {wrong_word, other_code}) {
    auto wrong = testing::finish(cloud::use_recovery_code(second_->cloud, qarn_core::Secret(typed)));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message(), "That recovery code is not right. Check the eight words and try again.");
  }

  std::string shouted = "  " + qarn_support::ascii_upper(made.code->text()) + " ";
  auto recovered = testing::finish(cloud::use_recovery_code(second_->cloud, qarn_core::Secret(shouted)));
  ASSERT_TRUE(recovered) << recovered.error().message();
  EXPECT_TRUE(recovered->config.key == made.config.key);
  EXPECT_FALSE(recovered->show);
}

}  // namespace
}  // namespace qarn_sync::cloud_connect_test
