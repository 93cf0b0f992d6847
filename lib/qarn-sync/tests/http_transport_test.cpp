// The HTTPS transport against the loopback test relay: headers, statuses,
// the reply cap, failures without the address, trust and cancellation.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <set>

#include "qarn_support/curl_handles.hpp"
#include "relay_fixture.hpp"

namespace qarn_sync::http_transport_test {
namespace {

using testing::LoopbackRelay;

class HttpTransportTest : public LoopbackRelay {};

TEST_F(HttpTransportTest, BodiesCarryTheirTypeAndTheTokenGoesAsBearer) {
  struct Case {
    Method method;
    std::string path;
    std::optional<std::string> body;
    std::optional<std::string> content_type;
  };
  const Case cases[] = {
      {Method::Put, "/v1/blobs/b1/parts/0", std::string("\x01\x02", 2), "application/octet-stream"},
      {Method::Post, "/v1/blobs/b1/complete", "{}", "application/json"},
      {Method::Put, "/v1/invites/i1", R"({"sealed":"x"})", "application/json"},
      {Method::Post, "/v1/ops", R"({"ops":[]})", "application/json"},
      {Method::Get, "/v1/devices", std::nullopt, std::nullopt},
      {Method::Post, "/v1/leases/01HZY0000000000000000000AB/release", std::nullopt, std::nullopt},
      {Method::Delete, "/v1/devices/nobody", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    relay_->clear_requests();
    auto reply = send(c.method, c.path, c.body);
    ASSERT_TRUE(reply) << c.path << ": " << reply.error().message();
    const auto seen = relay_->requests();
    ASSERT_EQ(seen.size(), 1u) << c.path;
    EXPECT_EQ(seen[0].target, c.path);
    EXPECT_EQ(seen[0].content_type, c.content_type) << c.path;
    EXPECT_EQ(seen[0].authorization, "Bearer " + device_.token) << c.path;
    EXPECT_EQ(seen[0].body, c.body.value_or("")) << c.path;
  }
}

TEST_F(HttpTransportTest, ErrorStatusesAndRedirectsAreReplies) {
  relay_->fail({.path_prefix = "/v1/devices", .status = 500, .body = "<html>down</html>", .content_type = "text/html"});
  relay_->fail({.path_prefix = "/v1/capabilities", .status = 302, .body = ""});
  auto failed = send(Method::Get, "/v1/devices");
  ASSERT_TRUE(failed) << failed.error().message();
  EXPECT_EQ(failed->status, 500);
  EXPECT_EQ(failed->body, "<html>down</html>");
  auto moved = send(Method::Get, "/v1/capabilities");
  ASSERT_TRUE(moved) << moved.error().message();
  EXPECT_EQ(moved->status, 302) << "a redirect is never followed";
  auto missing = send(Method::Get, "/v1/nothing-here");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

TEST_F(HttpTransportTest, RepliesStopAt32MiBAnnouncedOrChunked) {
  const std::string full(kMaxReplyBytes, 'x');
  const std::string over(kMaxReplyBytes + 1, 'x');
  for (bool chunked : {false, true}) {
    relay_->fail({.path_prefix = "/v1/full", .status = 200, .body = full, .chunked = chunked});
    auto read = send(Method::Get, "/v1/full");
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->body.size(), kMaxReplyBytes);

    relay_->fail({.path_prefix = "/v1/over", .status = 200, .body = over, .chunked = chunked});
    auto refused = send(Method::Get, "/v1/over");
    ASSERT_FALSE(refused) << "chunked: " << chunked;
    EXPECT_EQ(refused.error().kind(), SyncError::Kind::Unreachable);
    EXPECT_EQ(refused.error().text(), "The sync server sent a reply that is too large.");
  }
}

TEST_F(HttpTransportTest, FailuresNeverNameTheServer) {
  relay_->stop();
  auto closed = send(Method::Get, "/v1/capabilities");
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().kind(), SyncError::Kind::Unreachable);
  EXPECT_EQ(closed.error().text().find("127.0.0.1"), std::string::npos) << closed.error().text();
  EXPECT_EQ(closed.error().text().find("/v1/"), std::string::npos) << closed.error().text();
  EXPECT_FALSE(closed.error().text().empty());

  auto named = HttpTransport::create("https://localhost:1");
  ASSERT_TRUE(named);
  auto refused = testing::finish((*named)->send(Request{.path = "/v1/capabilities"}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text().find("localhost"), std::string::npos) << refused.error().text();
}

TEST_F(HttpTransportTest, AServerWithAnUntrustedCertificateIsRefused) {
  auto system_trust = HttpTransport::create(relay_->url());
  ASSERT_TRUE(system_trust);
  auto refused = testing::finish((*system_trust)->send(Request{.path = "/v1/capabilities"}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), SyncError::Kind::Unreachable);
  EXPECT_TRUE(relay_->requests().empty()) << "nothing reaches a server that is not trusted";
}

TEST_F(HttpTransportTest, CancellingAPullHeldInALongPollEndsItAtOnce) {
  boost::asio::io_context io;
  boost::asio::cancellation_signal stop;
  std::optional<Result<Pulled>> out;
  auto pull = [](RelayApi api) -> qarn_core::Awaitable<Result<Pulled>> {
    auto held = api.pull("0", 500, 25);
    co_return co_await std::move(held);
  };
  boost::asio::co_spawn(io, pull(api()),
                        boost::asio::bind_cancellation_slot(
                            stop.slot(), [&](std::exception_ptr, Result<Pulled> r) { out.emplace(std::move(r)); }));
  // Until the relay holds the pull.
  const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (relay_->requests().empty() && std::chrono::steady_clock::now() < patience)
    io.run_for(std::chrono::milliseconds(20));
  ASSERT_FALSE(relay_->requests().empty());
  io.run_for(std::chrono::milliseconds(200));
  const auto cancelled_at = std::chrono::steady_clock::now();
  stop.emit(boost::asio::cancellation_type::terminal);
  while (!out && std::chrono::steady_clock::now() < cancelled_at + std::chrono::seconds(10))
    io.run_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(out);
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, std::chrono::milliseconds(500));
  ASSERT_FALSE(*out);
  EXPECT_EQ(out->error().kind(), SyncError::Kind::Unreachable);
}

TEST_F(HttpTransportTest, TransfersAtOnceRunOnTheirOwnConnectionsAndLeaveThemOpenForTheNext) {
  // Held by the relay until one more has come from another client, so each
  // runs on its own pool thread at the same time as the others, and is still
  // running while the test looks at the slots.
  constexpr std::size_t kAtOnce = 4;
  relay_->fail({.method = "GET", .path_prefix = "/v1/devices", .times = kAtOnce + 1, .together = kAtOnce + 1});
  boost::asio::io_context io;
  std::vector<std::optional<Result<Response>>> out(kAtOnce);
  for (auto& slot : out) {
    Request request{.path = "/v1/devices"};
    request.bearer.emplace(device_.token);
    boost::asio::co_spawn(io, transport_->send(std::move(request)),
                          [&slot](std::exception_ptr, Result<Response> r) { slot.emplace(std::move(r)); });
  }
  const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (relay_->requests().size() < kAtOnce && std::chrono::steady_clock::now() < patience)
    io.run_for(std::chrono::milliseconds(20));
  ASSERT_EQ(relay_->requests().size(), kAtOnce) << "the transfers at once reached the relay";
  EXPECT_EQ(transport_->idle_connection_slots(), 0u) << "a transfer holds its slot until it ends";
  std::set<int> burst;
  for (const auto& seen : relay_->requests()) burst.insert(seen.remote_port);

  auto other = HttpTransport::trusting(relay_->url(), relay_->ca_file());
  ASSERT_TRUE(other) << other.error().message();
  Request last{.path = "/v1/devices"};
  last.bearer.emplace(device_.token);
  ASSERT_TRUE(testing::finish((*other)->send(std::move(last))));
  while (std::ranges::any_of(out, [](const auto& slot) { return !slot; }) && std::chrono::steady_clock::now() < patience)
    io.run_for(std::chrono::milliseconds(20));
  for (const auto& slot : out) {
    ASSERT_TRUE(slot) << "held: " << relay_->requests().size() << " of " << kAtOnce + 1;
    ASSERT_TRUE(*slot) << slot->error().message();
    EXPECT_EQ((*slot)->status, 200);
    EXPECT_NE((*slot)->body.find("laptop"), std::string::npos) << (*slot)->body;
  }
  EXPECT_EQ(burst.size(), kAtOnce) << "a connection is never used by two transfers at once";
  EXPECT_EQ(transport_->idle_connection_slots(), kAtOnce) << "and each slot went back when its transfer ended";

  relay_->clear_requests();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(send(Method::Get, "/v1/devices"));
  std::set<int> after;
  for (const auto& seen : relay_->requests()) after.insert(seen.remote_port);
  ASSERT_EQ(after.size(), 1u) << "requests one after another share one connection";
  EXPECT_TRUE(burst.contains(*after.begin())) << "and take up one the transfers at once left open";
  EXPECT_EQ(transport_->idle_connection_slots(), kAtOnce) << "and make no slot of their own";
}

// Every slot lives as long as the pool holds it or a transfer does: a slot
// freed on its way back would be taken again by the next transfer and freed
// once more when the pool goes.
TEST(CurlConnections, ASlotGivenBackLivesOnForTheNextTransfer) {
  qarn_support::curl::Connections connections;
  {
    auto first = connections.take();
    auto beside = connections.take();
    ASSERT_TRUE(first && beside);
    EXPECT_NE(first.get(), beside.get());
    EXPECT_EQ(connections.slots(), 2u);
  }
  EXPECT_EQ(connections.idle(), 2u);
  EXPECT_EQ(connections.slots(), 2u) << "a slot given back was freed";
  auto again = connections.take();
  EXPECT_EQ(connections.slots(), 2u) << "a transfer takes a slot given back before it makes one";
}

// The account token of a signed-in user, counted as it is asked.
class FixedBearer final : public BearerSource {
 public:
  explicit FixedBearer(std::string token) : token_(std::move(token)) {}
  qarn_core::Awaitable<Result<qarn_core::Secret>> bearer() override {
    if (token_.empty())
      co_return std::unexpected(SyncError::config("Sign in to your Orvek account to sync through it."));
    co_return qarn_core::Secret(token_);
  }
  std::optional<CloudStore> store() const override { return std::nullopt; }

 private:
  std::string token_;
};

TEST_F(HttpTransportTest, TheAccountTokenGoesOutAndIsTakenOutOfReplies) {
  const std::string token = device_.token;
  WithBearer hosted(transport_, std::make_shared<FixedBearer>(token));
  relay_->fail(
      {.path_prefix = "/v1/echo", .status = 401, .body = fmt::format(R"({{"error":"{} is not {}"}})", token, token)});
  auto echoed = testing::finish(hosted.send(Request{.path = "/v1/echo"}));
  ASSERT_TRUE(echoed) << echoed.error().message();
  EXPECT_EQ(echoed->body, R"({"error":"[redacted] is not [redacted]"})");
  EXPECT_EQ(relay_->requests().back().authorization, "Bearer " + token);

  const std::string binary("\xff\xfe{}", 4);
  relay_->fail({.path_prefix = "/v1/raw", .status = 200, .body = binary});
  auto raw = testing::finish(hosted.send(Request{.path = "/v1/raw"}));
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->body, binary) << "a body without the token stays byte for byte";

  relay_->clear_requests();
  WithBearer signed_out(transport_, std::make_shared<FixedBearer>(""));
  auto refused = testing::finish(signed_out.send(Request{.path = "/v1/devices"}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Sign in to your Orvek account to sync through it.");
  EXPECT_TRUE(relay_->requests().empty());
}

TEST(TransportScrub, ReplacesEveryOccurrenceAndReadsTheRestAsUtf8) {
  std::string body = std::string("tok\xff", 4) + "toktok";
  scrub(body, "tok");
  EXPECT_EQ(body, "[redacted]\xEF\xBF\xBD[redacted][redacted]");
  std::string shorter = "to";
  scrub(shorter, "tok");
  EXPECT_EQ(shorter, "to");
  std::string untouched = "anything";
  scrub(untouched, "");
  EXPECT_EQ(untouched, "anything");
}

TEST(TransportOpen, EachMethodNeedsItsConnector) {
  const SyncConfig hosted{.method = SyncMethod::cloud, .relay_url = "https://sync.example.com"};
  const SyncConfig folder{.method = SyncMethod::folder};
  for (const auto& config : {hosted, folder}) {
    auto opened = transport::open(config, {});
    ASSERT_FALSE(opened) << method_text(config.method);
    EXPECT_EQ(opened.error().message(), "This way of syncing is not available yet.");
  }
  auto own = transport::open({.method = SyncMethod::self_hosted, .relay_url = " https://Relay.example.com/ "}, {});
  ASSERT_TRUE(own) << own.error().message();
  EXPECT_EQ((*own)->local_dir(), std::nullopt);
  EXPECT_EQ(std::dynamic_pointer_cast<HttpTransport>(*own)->base(), "https://relay.example.com");
  auto private_net = transport::open({.method = SyncMethod::self_hosted, .relay_url = "http://192.168.1.5"}, {});
  ASSERT_FALSE(private_net);
  EXPECT_EQ(private_net.error().message(), "The sync server address must start with https://.");
}

}  // namespace
}  // namespace qarn_sync::http_transport_test

namespace qarn_sync::http_transport_test {
namespace {

TEST(PlainHttpRelay, ALoopbackRelayMayServePlainHttp) {
  qarn_test::TempDir dir;
  auto relay = qarn_test::TestRelay::start_plain(dir.path());
  ASSERT_TRUE(relay) << relay.error();
  auto device = (*relay)->add_device("laptop");
  auto transport = HttpTransport::create((*relay)->url());
  ASSERT_TRUE(transport) << transport.error().message();
  auto listed = testing::finish(RelayApi(*transport, device.token).list_devices());
  ASSERT_TRUE(listed) << listed.error().message();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].name, "laptop");
}

}  // namespace
}  // namespace qarn_sync::http_transport_test
