// The hosted transport against the loopback hosted service: refusals as
// sentences, held pushes, latched sessions, the repair of a forgotten
// device and the key hand-over round.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "file_text.hpp"
#include "hosted/test_hosted.hpp"
#include "lib/qarn-core/tests/test_support.hpp"
#include "qarn_sync/cloud/account_session.hpp"
#include "qarn_sync/cloud/cloud_transport.hpp"
#include "qarn_sync/cloud/connect_state.hpp"
#include "qarn_sync/cloud/device_keys.hpp"
#include "qarn_sync/cloud/service.hpp"
#include "qarn_sync/http_transport.hpp"
#include "relay_fixture.hpp"
#include "run_within.hpp"

namespace qarn_sync::cloud_transport_test {
namespace {

using nlohmann::json;
using qarn_core::testing::TempDir;
using qarn_test::RelayFault;

constexpr std::string_view kThisDevice = "01JCLOUDDEVICE000000000000";
constexpr std::string_view kSignedOutSentence = "Sign in to your Orvek account to keep syncing.";
constexpr std::string_view kBusySentence = "The sync server is busy. Sync tries again on its own.";
constexpr std::string_view kGone =
    "This device no longer syncs with your account. It was removed on another device, or sync was reset. Choose "
    "Disconnect, then connect again.";
// 2026-12-18 23:59:30 UTC.
constexpr std::uint64_t kHalfAMinuteToMidnight = 1'797'638'370'000;

qarn_core::Key filled_key(std::uint8_t fill) {
  std::array<std::uint8_t, qarn_core::kKeyBytes> bytes{};
  bytes.fill(fill);
  return qarn_core::Key(bytes);
}

std::size_t count_of(const std::vector<qarn_test::RelayRequest>& seen, std::string_view method,
                     std::string_view prefix) {
  return std::count_if(seen.begin(), seen.end(), [&](const auto& r) {
    return r.method == method && std::string_view(r.target).starts_with(prefix);
  });
}

class CloudTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = std::make_shared<qarn_core::Db>(qarn_core::testing::open_fresh(dir_));
    std::filesystem::create_directories(dir_ / "hosted");
    auto started = qarn_test::TestHosted::start(dir_ / "hosted");
    ASSERT_TRUE(started) << started.error();
    hosted_ = std::move(*started);
    sign_in(hosted_->account_token());
    auto https = HttpTransport::trusting(hosted_->url(), hosted_->ca_file());
    ASSERT_TRUE(https) << https.error().message();
    inner_ = std::move(*https);
    config_ = SyncConfig{.method = SyncMethod::cloud,
                         .relay_url = hosted_->url(),
                         .device_id = std::string(kThisDevice),
                         .domain = std::string(kThisDevice),
                         .key = filled_key(7)};
    session_ = std::make_shared<cloud::AccountSession>(dir_.path(), db_);
    transport_ = make_transport();
  }

  std::shared_ptr<cloud::CloudTransport> make_transport() {
    return std::make_shared<cloud::CloudTransport>(inner_, config_, session_, [this] { return clock_.load(); });
  }

  void sign_in(std::string_view token) { ASSERT_TRUE(qarn_core::secrets::set(dir_.path(), "account-token", token)); }

  Result<Response> send(Method method, std::string path, std::optional<std::string> body = std::nullopt) {
    return testing::finish(transport_->send(Request{.method = method, .path = std::move(path), .body = body}));
  }
  Result<Response> push() { return send(Method::Post, "/v1/ops", R"({"ops":[]})"); }
  Result<Response> pull() { return send(Method::Get, "/v1/ops?after=0&limit=500&wait=0"); }

  // The service knew this device's key pair under its id and forgot it.
  cloud::DeviceKeys forgotten_device(bool new_ids) {
    auto keys = cloud::DeviceKeys::create_new(dir_.path()).value();
    hosted_->add_device({.id = std::string(kThisDevice), .name = "laptop", .public_key = keys.public_b64(),
                         .has_key = true});
    hosted_->forget_device(std::string(kThisDevice), new_ids);
    return keys;
  }

  static std::string body_of(std::string_view code) {
    return json{{"code", code}, {"error", "refused"}}.dump();
  }

  TempDir dir_;
  std::shared_ptr<qarn_core::Db> db_;
  std::unique_ptr<qarn_test::TestHosted> hosted_;
  std::shared_ptr<Transport> inner_;
  SyncConfig config_;
  std::shared_ptr<cloud::AccountSession> session_;
  std::atomic<std::uint64_t> clock_{kHalfAMinuteToMidnight - 3'600'000};
  std::shared_ptr<cloud::CloudTransport> transport_;
};

TEST_F(CloudTransportTest, ASignedOutSessionIsAnsweredHereUntilANewToken) {
  hosted_->fail({.path_prefix = "/v1/devices", .status = 401, .body = R"({"error":"who are you"})"});
  for (int round = 0; round < 2; ++round) {
    auto answered = send(Method::Get, "/v1/devices");
    ASSERT_TRUE(answered) << answered.error().message();
    EXPECT_EQ(answered->status, 401);
    EXPECT_EQ(json::parse(answered->body)["error"], kSignedOutSentence);
  }
  EXPECT_EQ(count_of(hosted_->requests(), "GET", "/v1/devices"), 1u) << "the second was answered here";
  hosted_->accept("a-new-token");
  sign_in("a-new-token");
  auto again = send(Method::Get, "/v1/devices");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
  EXPECT_EQ(hosted_->requests().back().authorization, "Bearer a-new-token");
}

TEST_F(CloudTransportTest, WithoutAnAccountTokenNothingIsSent) {
  ASSERT_TRUE(qarn_core::secrets::set(dir_.path(), "account-token", ""));
  auto refused = send(Method::Get, "/v1/capabilities");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), SyncError::Kind::Config);
  EXPECT_EQ(refused.error().message(), "Sign in to your Orvek account to sync through it.");
  EXPECT_TRUE(hosted_->requests().empty());
}

TEST_F(CloudTransportTest, AnUnreadableAccountTokenGivesTheStoresSentence) {
  std::ofstream(dir_ / "secrets" / "account-token.secret", std::ios::trunc) << "not sealed";
  auto refused = send(Method::Get, "/v1/capabilities");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), SyncError::Kind::Config);
  EXPECT_EQ(refused.error().message(), "The saved secret account-token could not be opened. Save it again.");
  EXPECT_TRUE(hosted_->requests().empty());
}

TEST_F(CloudTransportTest, CallReadsAReplyThatIsNotJsonAsNull) {
  hosted_->fail({.path_prefix = "/v1/page", .status = 200, .body = "<html>", .content_type = "text/html"});
  auto transport = cloud::cloud_transport(hosted_->url(), session_);
  ASSERT_TRUE(transport);  // the system's trust store: the test's certificate is refused
  auto refused = testing::finish(cloud::call(*transport, Method::Get, "/v1/page", std::nullopt, std::nullopt));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), SyncError::Kind::Unreachable);
  auto answered = testing::finish(cloud::call(inner_, Method::Get, "/v1/page", std::nullopt, std::nullopt));
  ASSERT_TRUE(answered) << answered.error().message();
  EXPECT_EQ(answered->first, 200);
  EXPECT_TRUE(answered->second.is_null());
}

TEST_F(CloudTransportTest, BusyOnAPullHoldsPushesOnlyAndForAMinute) {
  hosted_->fail({.method = "GET", .path_prefix = "/v1/ops", .status = 503, .body = body_of("busy")});
  auto busy = pull();
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->status, 503);
  EXPECT_EQ(busy->body, R"({"code":"busy","error":")" + std::string(kBusySentence) + R"("})");
  hosted_->clear_requests();
  auto held = push();
  ASSERT_TRUE(held);
  EXPECT_EQ(held->status, 503);
  EXPECT_TRUE(hosted_->requests().empty()) << "a held push is answered here";
  ASSERT_TRUE(pull());
  EXPECT_EQ(count_of(hosted_->requests(), "GET", "/v1/ops"), 1u) << "pulls are never held";
  clock_ += cloud::kBusyHoldMs;
  auto pushed = push();
  ASSERT_TRUE(pushed);
  EXPECT_EQ(pushed->status, 200);
}

TEST_F(CloudTransportTest, StorageRefusalsHoldOnlyPushesForOnePollInterval) {
  hosted_->fail({.method = "GET", .path_prefix = "/v1/ops", .status = 507, .body = body_of("quota_full")});
  ASSERT_TRUE(pull());
  EXPECT_FALSE(transport_->gate().hold) << "quota_full on a pull holds nothing";
  hosted_->fail({.method = "POST", .path_prefix = "/v1/ops", .status = 507, .body = body_of("quota_full")});
  ASSERT_TRUE(push());
  ASSERT_TRUE(transport_->gate().hold);
  EXPECT_EQ(transport_->gate().hold->until_ms, clock_.load() + cloud::kFirstPollIntervalMs);
}

TEST_F(CloudTransportTest, TheDayLimitHoldsPushesUntilJustAfterMidnightUtc) {
  clock_ = kHalfAMinuteToMidnight;
  hosted_->fail({.method = "POST", .path_prefix = "/v1/ops", .status = 429, .body = body_of("day_limit")});
  ASSERT_TRUE(push());
  const auto hold = transport_->gate().hold;
  ASSERT_TRUE(hold);
  const std::uint64_t midnight = kHalfAMinuteToMidnight + 30'000;
  EXPECT_GE(hold->until_ms, midnight);
  EXPECT_LE(hold->until_ms, midnight + 600'000);
  EXPECT_EQ(hold->until_ms % 1'000, 0u);
  EXPECT_EQ(cloud::after_midnight(kHalfAMinuteToMidnight, 601 + 7), midnight + 7'000);
  clock_ = hold->until_ms - 1;
  hosted_->clear_requests();
  ASSERT_EQ(push()->status, 429);
  EXPECT_TRUE(hosted_->requests().empty());
  clock_ = hold->until_ms;
  ASSERT_EQ(push()->status, 200);
  EXPECT_FALSE(transport_->gate().hold) << "the first push after the hold clears it";
}

TEST_F(CloudTransportTest, TheAccountTokenInAReplyIsRedacted) {
  const std::string token = hosted_->account_token();
  hosted_->fail({.path_prefix = "/v1/echo", .status = 200, .body = R"({"said":")" + token + R"("})"});
  auto echoed = send(Method::Get, "/v1/echo");
  ASSERT_TRUE(echoed);
  EXPECT_EQ(echoed->body, R"({"said":"[redacted]"})");
  EXPECT_EQ(hosted_->requests().back().authorization, "Bearer " + token);
}

TEST_F(CloudTransportTest, ThePollHintIsTakenOnlyWithinItsBounds) {
  const std::pair<std::string, std::uint64_t> cases[] = {
      {"4", 120'000}, {"3601", 120'000}, {"-5", 120'000}, {"7.5", 120'000}, {"\"60\"", 120'000},
      {"5", 5'000},   {"3600", 3'600'000},
  };
  for (const auto& [hint, expected] : cases) {
    transport_ = make_transport();
    hosted_->fail({.path_prefix = "/v1/capabilities", .status = 200, .body = R"({"poll_hint_s":)" + hint + "}"});
    ASSERT_TRUE(send(Method::Get, "/v1/capabilities"));
    EXPECT_EQ(transport_->poll_interval_ms(), expected) << hint;
  }
}

TEST_F(CloudTransportTest, AForgottenDeviceIsRegisteredAgainWithAProofAndTheRequestRepeated) {
  const auto keys = forgotten_device(false);
  hosted_->set_proofs_asked(1);
  hosted_->fail({.path_prefix = "/v1/devices", .status = 403, .body = body_of("no_device")});
  auto listed = send(Method::Get, "/v1/devices");
  ASSERT_TRUE(listed) << listed.error().message();
  EXPECT_EQ(listed->status, 200);
  const auto seen = hosted_->requests();
  EXPECT_EQ(count_of(seen, "POST", "/v1/devices"), 2u) << "one registration with one proof";
  EXPECT_EQ(count_of(seen, "GET", "/v1/devices"), 2u) << "the request and its one retry";
  EXPECT_EQ(hosted_->bad_proofs(), 0);
  const auto registered = json::parse(seen[1].body);
  EXPECT_EQ(registered["public_key"], keys.public_b64());
  EXPECT_EQ(registered["name"], "This device");
  EXPECT_EQ(cloud::state(*db_, cloud::state_keys::kSessionFingerprint).value(),
            cloud::session_fingerprint(hosted_->account_token()));
  EXPECT_EQ(transport_->gate().repaired_session, cloud::session_fingerprint(hosted_->account_token()));
}

TEST_F(CloudTransportTest, ASecondNoDeviceLatchesForGood) {
  forgotten_device(false);
  hosted_->fail(
      {.method = "GET", .path_prefix = "/v1/devices", .times = 2, .status = 403, .body = body_of("no_device")});
  auto latched = send(Method::Get, "/v1/devices");
  ASSERT_TRUE(latched) << latched.error().message();
  EXPECT_EQ(latched->status, 403);
  EXPECT_EQ(json::parse(latched->body)["error"], kGone);
  hosted_->clear_requests();
  hosted_->accept("a-new-token");
  sign_in("a-new-token");
  auto after = pull();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 403);
  EXPECT_TRUE(hosted_->requests().empty()) << "latched for good, whatever the session";
}

TEST_F(CloudTransportTest, TwoRequestsForgottenAtOnceRegisterOnce) {
  forgotten_device(false);
  hosted_->fail({.method = "GET",
                 .path_prefix = "/v1/devices",
                 .times = 2,
                 .delay = std::chrono::milliseconds(300),
                 .status = 403,
                 .body = body_of("no_device")});
  boost::asio::io_context io;
  std::vector<Result<Response>> results;
  for (int i = 0; i < 2; ++i) {
    auto one = [](std::shared_ptr<cloud::CloudTransport> t, std::vector<Result<Response>>& out)
        -> qarn_core::Awaitable<void> {
      auto sending = t->send(Request{.path = "/v1/devices"});
      out.push_back(co_await std::move(sending));
    };
    boost::asio::co_spawn(io, one(transport_, results), boost::asio::detached);
  }
  qarn_test::run_within(io, "the two requests");
  ASSERT_EQ(results.size(), 2u);
  for (const auto& result : results) {
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->status, 200);
  }
  EXPECT_EQ(count_of(hosted_->requests(), "POST", "/v1/devices"), 1u);
}

TEST_F(CloudTransportTest, ARegistrationUnderAnotherIdIsRemovedAndLatches) {
  forgotten_device(true);
  hosted_->fail({.path_prefix = "/v1/devices", .status = 403, .body = body_of("no_device")});
  auto latched = send(Method::Get, "/v1/devices");
  ASSERT_TRUE(latched) << latched.error().message();
  EXPECT_EQ(latched->status, 403);
  EXPECT_EQ(json::parse(latched->body)["code"], "no_device");
  EXPECT_EQ(count_of(hosted_->requests(), "DELETE", "/v1/devices/dev-"), 1u);
  EXPECT_TRUE(hosted_->devices().empty()) << "the device made by mistake is gone";
}

TEST_F(CloudTransportTest, AThirdProofNeededEndsTheRegistration) {
  forgotten_device(false);
  const auto server = cloud::DeviceKeys(filled_key(9));
  const std::string challenge = json{{"code", "proof_needed"},
                                     {"challenge", "12.abcdefghijklmnopqrstuv"},
                                     {"server_public", server.public_b64()}}
                                    .dump();
  hosted_->fail({.path_prefix = "/v1/ops", .status = 403, .body = body_of("no_key")});
  hosted_->fail({.method = "POST", .path_prefix = "/v1/devices", .times = 3, .status = 409, .body = challenge});
  auto refused = pull();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), SyncError::Kind::Refused);
  EXPECT_EQ(refused.error().status(), 409);
  EXPECT_EQ(count_of(hosted_->requests(), "POST", "/v1/devices"), 3u) << "at most two proofs";
}

// Sealed for each waiting device, and opened by python3-nacl with that
// device's own secret key.
TEST_F(CloudTransportTest, OneRoundHandsTheKeyToThirtyTwoWaitingDevices) {
  std::vector<std::pair<std::uint8_t, std::string>> waiting;
  for (std::uint8_t i = 0; i < 40; ++i) {
    const auto fill = static_cast<std::uint8_t>(20 + i);
    const std::string id = fmt::format("01JWAITING{:016}", i);
    hosted_->add_device({.id = id, .name = "new", .public_key = cloud::DeviceKeys(filled_key(fill)).public_b64()});
    waiting.emplace_back(fill, id);
  }
  hosted_->fail({.method = "POST", .path_prefix = "/v1/ops", .status = 200, .body = R"({"keys_pending":true})"});
  ASSERT_TRUE(push());
  EXPECT_EQ(count_of(hosted_->requests(), "GET", "/v1/keys/pending"), 0u) << "a push starts no round";

  ASSERT_TRUE(pull());
  EXPECT_EQ(count_of(hosted_->requests(), "POST", "/v1/keys/"), 32u);
  std::ofstream list(dir_ / "sealed.txt");
  std::size_t sealed_count = 0;
  for (const auto& device : hosted_->devices()) {
    if (!device.sealed) continue;
    ++sealed_count;
    const auto fill = std::find_if(waiting.begin(), waiting.end(), [&](auto& w) { return w.second == device.id; });
    list << int(fill->first) << ' ' << device.id << ' ' << *device.sealed << '\n';
  }
  list.close();
  EXPECT_EQ(sealed_count, 32u);
  std::ofstream(dir_ / "open.py")
      << "import base64, hashlib, sys\n"
         "from nacl.bindings import crypto_scalarmult, crypto_scalarmult_base,\\\n"
         "    crypto_aead_xchacha20poly1305_ietf_decrypt as open_\n"
         "out = open(sys.argv[2], 'w')\n"
         "for line in open(sys.argv[1]):\n"
         "    fill, device_id, sealed = line.split()\n"
         "    secret = bytes([int(fill)]) * 32\n"
         "    box = base64.b64decode(sealed)\n"
         "    e = box[:32]\n"
         "    key = hashlib.sha256(b'" << cloud::kSealedBoxLabel << "' + crypto_scalarmult(secret, e) + e + "
         "crypto_scalarmult_base(secret)).digest()\n"
         "    out.write(open_(box[56:], b'" << cloud::kHandOverLabel << "' + device_id.encode(), box[32:56], key)"
         ".decode() + '\\n')\n";
  const std::string command = fmt::format("/usr/bin/python3 '{}' '{}' '{}'", (dir_ / "open.py").string(),
                                          (dir_ / "sealed.txt").string(), (dir_ / "opened.txt").string());
  ASSERT_EQ(std::system(command.c_str()), 0) << "python3-nacl is installed by scripts/setup";
  std::istringstream opened(qarn_test::file_text(dir_ / "opened.txt"));
  std::size_t read = 0;
  for (std::string line; std::getline(opened, line); ++read)
    EXPECT_EQ(json::parse(line)["key"], "BwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwc=");
  EXPECT_EQ(read, 32u);
}

// Two devices of one account, each signed in with its own token: the first
// made the key; the second registers and waits; the first one's next pull
// hands the key over; the second opens it and the service takes its key id.
TEST_F(CloudTransportTest, AWaitingDeviceGetsTheKeyFromTheNextPullOfASyncingDevice) {
  const auto first = cloud::DeviceKeys::create_new(dir_.path()).value();
  auto registered = testing::finish(cloud::call(inner_, Method::Post, "/v1/devices",
                                                json{{"name", "desk"}, {"public_key", first.public_b64()}},
                                                hosted_->account_token()));
  ASSERT_TRUE(registered && registered->first == 200);
  EXPECT_EQ(registered->second["key"]["state"], "create");
  config_.device_id = registered->second["device_id"].get<std::string>();
  const std::string key_id = cloud::key_id(config_.key);
  auto made = testing::finish(cloud::call(inner_, Method::Put, "/v1/keys/recovery",
                                          json{{"key_id", key_id}, {"sealed", "record"}}, hosted_->account_token()));
  ASSERT_TRUE(made && made->first == 200);
  transport_ = make_transport();

  hosted_->accept("second-token");
  const auto second = cloud::DeviceKeys(filled_key(42));
  auto joined = testing::finish(cloud::call(inner_, Method::Post, "/v1/devices",
                                            json{{"name", "laptop"}, {"public_key", second.public_b64()}},
                                            "second-token"));
  ASSERT_TRUE(joined && joined->first == 200);
  EXPECT_EQ(joined->second["key"]["state"], "waiting");
  const std::string second_id = joined->second["device_id"].get<std::string>();

  ASSERT_TRUE(pull());
  auto mine = testing::finish(cloud::call(inner_, Method::Get, "/v1/keys/mine", std::nullopt, "second-token"));
  ASSERT_TRUE(mine && mine->first == 200);
  ASSERT_EQ(mine->second["state"], "ready");
  auto opened = cloud::open_hand_over(second, second_id, mine->second["sealed"].get<std::string>());
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_TRUE(opened->key == config_.key);
  auto confirmed = testing::finish(cloud::call(inner_, Method::Post, "/v1/keys/mine",
                                               json{{"key_id", cloud::key_id(opened->key)}}, "second-token"));
  ASSERT_TRUE(confirmed);
  EXPECT_EQ(confirmed->first, 200);
  hosted_->clear_requests();
  ASSERT_TRUE(pull());
  EXPECT_EQ(count_of(hosted_->requests(), "GET", "/v1/keys/pending"), 0u) << "nobody waits any more";
}

TEST(CloudReplies, CodesAreReadStrictlyAndKnownOnesBecomeSentences) {
  EXPECT_EQ(cloud::reply_code(json{{"code", std::string(33, 'a')}}), std::nullopt);
  EXPECT_EQ(cloud::reply_code(json{{"code", "Busy"}}), std::nullopt);
  EXPECT_EQ(cloud::reply_code(json{{"code", std::string(32, 'a')}}), std::string(32, 'a'));
  EXPECT_EQ(cloud::code_of(401, std::nullopt), "signed_out");
  EXPECT_EQ(cloud::code_of(403, "unheard_of"), std::nullopt);
  EXPECT_EQ(cloud::code_of(401, "unheard_of"), "signed_out");
  EXPECT_EQ(cloud::sentence(409, "key_changed"), cloud::sentence(409, "wrong_key"));

  const auto known = cloud::refused(503, json{{"code", "busy"}, {"error", "later"}});
  EXPECT_EQ(known.message(), "the sync server refused the request (503): " + std::string(kBusySentence));
  EXPECT_EQ(known.code(), "busy");
  const auto unknown = cloud::refused(418, json{{"code", "Teapot"}, {"error", std::string(250, 'x')}});
  EXPECT_EQ(unknown.text(), std::string(200, 'x'));
  EXPECT_EQ(unknown.code(), std::nullopt);
  EXPECT_EQ(cloud::refused(500, nullptr).text(), "no reason given");

  EXPECT_TRUE(cloud::is_sentence(kGone));
  EXPECT_TRUE(cloud::is_sentence("That recovery code is not right. Check the eight words and try again."));
  EXPECT_FALSE(cloud::is_sentence("busy"));
  EXPECT_TRUE(cloud::unusable_key(400, json{{"error", "public_key is not a usable X25519 public key"}}));
  EXPECT_FALSE(cloud::unusable_key(409, json{{"error", "public_key is not a usable X25519 public key"}}));
  EXPECT_EQ(cloud::device_id_of(json{{"device_id", "dev/1"}}), std::nullopt);
  EXPECT_EQ(cloud::device_id_of(json{{"device_id", "dev-1_A"}}), "dev-1_A");
}

TEST(CloudHostedBase, TakesOrvekSyncUrlOnlyWhenTheAddressRulesAcceptIt) {
  const std::pair<const char*, std::string> cases[] = {
      {nullptr, std::string(cloud::kBuiltInBase)},
      {"   ", std::string(cloud::kBuiltInBase)},
      {" http://127.0.0.1:8123/ ", "http://127.0.0.1:8123"},
      {"http://sync.example.com", std::string(cloud::kBuiltInBase)},
      {"https://sync.example.com/", "https://sync.example.com"},
  };
  for (const auto& [set, expected] : cases) {
    if (set)
      ::setenv("ORVEK_SYNC_URL", set, 1);
    else
      ::unsetenv("ORVEK_SYNC_URL");
    EXPECT_EQ(cloud::hosted_base(), expected) << (set ? set : "(unset)");
  }
  ::unsetenv("ORVEK_SYNC_URL");
}

TEST(CloudOpen, ACloudConfigurationOpensTheHostedTransport) {
  TempDir dir;
  auto db = std::make_shared<qarn_core::Db>(qarn_core::testing::open_fresh(dir));
  Connectors connectors{.bearer = std::make_shared<cloud::AccountSession>(dir.path(), db)};
  auto opened = transport::open({.method = SyncMethod::cloud, .relay_url = "https://sync.example.com"}, connectors);
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_TRUE(std::dynamic_pointer_cast<cloud::CloudTransport>(*opened));
  EXPECT_EQ((*opened)->local_dir(), std::nullopt);
}

}  // namespace
}  // namespace qarn_sync::cloud_transport_test
