// The loop: back-off after failed cycles, pokes that end a wait, and
// stopping sync in the middle of a long poll.
#include <thread>

#include "client_devices.hpp"

namespace qarn_sync::client::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class ClientCycle : public RelayDevices {};

TEST_F(ClientCycle, FailedCyclesBackOffDoublingUpToFiveMinutes) {
  auto& a = join("a");
  relay_->fail({.method = "GET", .path_prefix = "/v1/capabilities", .times = 100, .status = 500,
                .body = R"({"error": "down"})"});
  CancelToken token;
  a.clock->on_sleep = [&](std::size_t n) {
    if (n == 9) token.cancel();
  };
  drive_void(io_, SyncClient::run(a.client, token));
  const std::vector<milliseconds> expected = {seconds(5),   seconds(10),  seconds(20),  seconds(40), seconds(80),
                                              seconds(160), seconds(300), seconds(300), seconds(300)};
  EXPECT_EQ(a.clock->sleeps, expected);
  // Every failed cycle asked for the capabilities again.
  EXPECT_EQ(requests_to("GET", "/v1/capabilities").size(), 9u);
  EXPECT_TRUE(a.client->status().error.has_value());
}

TEST_F(ClientCycle, APokeEndsARestAtOnce) {
  auto& a = join("a");
  ASSERT_TRUE(push(a));
  a.clock->hang = true;
  a.client->poke();
  a.client->poke();
  drive_void(io_, a.client->rest(seconds(60), CancelToken()));
  EXPECT_EQ(a.clock->sleeps, std::vector<milliseconds>{seconds(5)});
  // Two pokes while nobody waited end only the next wait: a cancelled token
  // ends this one.
  CancelToken stopped;
  std::thread stopper([&] {
    std::this_thread::sleep_for(milliseconds(300));
    stopped.cancel();
  });
  drive_void(io_, a.client->rest(seconds(60), stopped));
  stopper.join();
  EXPECT_EQ(a.clock->sleeps.size(), 2u);
}

TEST_F(ClientCycle, ARestEndsAtTheSliceAfterALocalChange) {
  auto& a = join("a");
  ASSERT_TRUE(push(a));
  a.clock->on_sleep = [&](std::size_t n) {
    if (n == 3) a.shell(meeting_sql("01J5ZQ8Y3W2M4N6P7R8S9T0C01", "Late"));
  };
  drive_void(io_, a.client->rest(seconds(60), CancelToken()));
  EXPECT_EQ(a.clock->sleeps.size(), 3u);
}

TEST_F(ClientCycle, StoppingDuringALongPollEndsTheLoopWithoutARecord) {
  auto& a = join("a");
  a.clock = nullptr;
  make_client(a);
  CancelToken token;
  std::thread stopper([&] {
    for (int i = 0; i < 200 && requests_to("GET", "/v1/ops").empty(); ++i) std::this_thread::sleep_for(milliseconds(25));
    std::this_thread::sleep_for(milliseconds(200));
    token.cancel();
  });
  const auto started = std::chrono::steady_clock::now();
  drive_void(io_, SyncClient::run(a.client, token));
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, seconds(10));
  const auto pulls = requests_to("GET", "/v1/ops");
  ASSERT_FALSE(pulls.empty());
  EXPECT_NE(pulls.back().target.find("wait=25"), std::string::npos);
  EXPECT_EQ(a.client->status().error, std::nullopt);
  EXPECT_EQ(a.shell("SELECT COUNT(*) FROM sync_state WHERE key = 'last_sync_at';"), "0\n");
}

TEST_F(ClientCycle, ARefusedPushStillTakesInTheOtherDevicesChanges) {
  auto& a = join("a");
  auto& b = join("b");
  a.shell(meeting_sql("01J5ZQ8Y3W2M4N6P7R8S9T0C02", "From A"));
  ASSERT_TRUE(push(a));
  b.shell(meeting_sql("01J5ZQ8Y3W2M4N6P7R8S9T0C03", "From B"));
  relay_->fail({.method = "POST", .path_prefix = "/v1/ops", .status = 403, .body = R"({"error": "no"})"});
  auto cycled = cycle(b);
  ASSERT_FALSE(cycled);
  EXPECT_EQ(cycled.error().kind(), SyncError::Kind::Refused);
  EXPECT_EQ(b.shell("SELECT title FROM meetings ORDER BY id;"), "From A\nFrom B\n");
}

TEST_F(ClientCycle, AClientOfAReplacedConfigurationWritesNothing) {
  auto& a = join("a");
  auto changed = a.config;
  changed.token = Token("new token");
  ASSERT_TRUE(changed.save(a.dir.path(), *a.db));
  auto pulled = pull(a);
  ASSERT_FALSE(pulled);
  EXPECT_EQ(pulled.error().message(), kReplaced);
  auto other = a.config;
  other.device_id = std::string(65, 'x');
  auto refused = SyncClient::create(other, a.db, nullptr, io_.get_executor());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), kBadDeviceId);
}

}  // namespace
}  // namespace qarn_sync::client::testing
