// Sync through the real program under Xvfb: a library set up for a
// self-hosted relay starts its sync loop at launch, the loop pulls from that
// relay as this device, hand-offs do not wait, the hand-off executor takes
// the relay's lease for a job this device runs, and quit stops sync within
// its limit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "desktop_sandbox.hpp"
#include "handoff_road.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_sync/config.hpp"
#include "relay/test_relay.hpp"

namespace corvane::testing {
namespace sync_roads_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

const fs::path kSyncSession = qarn_test::source_dir() / "app" / "platform" / "tests" / "sync_session.sh";

// A test relay over plain http with one device, "laptop".
struct RoadRelay {
  qarn_test::TempDir dir;
  std::unique_ptr<qarn_test::TestRelay> relay;
  qarn_test::RelayDevice device;

  RoadRelay() {
    auto started = qarn_test::TestRelay::start_plain(dir.path());
    if (!started) ADD_FAILURE() << started.error();
    if (!started) return;
    relay = std::move(*started);
    device = relay->add_device("laptop");
  }

  // How many requests from the device the relay has had that `matches`.
  int count(const std::function<bool(const qarn_test::RelayRequest&)>& matches) const {
    int seen = 0;
    for (const auto& request : relay->requests())
      if (request.authorization == "Bearer " + device.token && matches(request)) ++seen;
    return seen;
  }

  // Waits up to two minutes (the machine may be busy) for `times` such
  // requests.
  bool wait_for(const std::function<bool(const qarn_test::RelayRequest&)>& matches, int times = 1) const {
    for (int i = 0; i < 1200 && count(matches) < times; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return count(matches) >= times;
  }
};

// Saves a self-hosted sync configuration for the relay's device into the
// library `db`.
void save_sync_config(const Sandbox& box, const qarn_core::Db& db, const RoadRelay& relay) {
  std::array<std::uint8_t, qarn_core::kKeyBytes> key{};
  key.fill(8);
  auto config = qarn_sync::SyncConfig::self_hosted(relay.relay->url(), relay.device.id,
                                                   qarn_sync::Token(relay.device.token), qarn_core::Key(key));
  ASSERT_TRUE(config.save(box.data(), db));
}

// Runs the program in a session of its own until `done` returns, then quits
// it with SIGTERM; its exit status is in out/exit.rc.
void run_until(const Sandbox& box, const std::function<void()>& done) {
  std::thread session([&] { box.run_in_session(kSyncSession.string() + " " + kCorvane.string() + " " +
                                                   box.out().string(), 300); });
  done();
  std::ofstream(box.out() / "stop") << "now";
  session.join();
}

TEST(SyncRoads, TheRealProgramSyncsWithItsRelayFromLaunchToQuit) {
  Sandbox box;
  RoadRelay relay;
  ASSERT_TRUE(relay.relay);
  {
    fs::create_directories(box.data());
    auto db = qarn_core::Db::open(box.data() / "corvane.db");
    ASSERT_TRUE(db);
    save_sync_config(box, *db, relay);
  }

  bool pulled = false;
  run_until(box, [&] {
    pulled = relay.wait_for([](const auto& request) { return request.target.starts_with("/v1/ops?"); });
  });

  EXPECT_TRUE(pulled) << file_text(box.data() / "logs" / "app.log");
  EXPECT_EQ(file_text(box.out() / "exit.rc"), "0\n") << file_text(box.out() / "run.log");
  const std::string log = file_text(box.data() / "logs" / "app.log");
  EXPECT_THAT(log, HasSubstr("sync: started"));
  EXPECT_THAT(log, Not(HasSubstr("sync did not stop in time")));
  EXPECT_THAT(log, Not(HasSubstr("hand-offs wait")));
}

// A ready hand-off job of a Claude Code profile (the fake program) for this
// laptop: the executor asks the relay for the job's lease before it runs
// it, and gives the lease back once the run has ended.
TEST(SyncRoads, TheRealProgramsExecutorClaimsItsHandoffAtTheRelay) {
  Sandbox box;
  RoadRelay relay;
  ASSERT_TRUE(relay.relay);
  const fs::path bin = box.root() / "agent-bin";
  save_fake_claude_profile(box, bin, box.root() / "work");
  std::string job_id;
  {
    auto db = qarn_core::Db::open(box.data() / "corvane.db");
    ASSERT_TRUE(db) << db.error().debug();
    save_sync_config(box, *db, relay);
    add_ready_handoff(*db, job_id);
  }
  ASSERT_FALSE(job_id.empty());

  const std::string lease = "/v1/leases/" + job_id + "/";
  auto post = [&](const std::string& action) {
    return [target = lease + action](const qarn_test::RelayRequest& request) {
      return request.method == "POST" && request.target == target;
    };
  };
  bool claimed = false;
  bool given_back = false;
  run_until(box, [&] {
    claimed = relay.wait_for(post("claim"));
    // The fake's `corvane mcp` gives the lease back when it completes the
    // job, the executor once more when the run has ended.
    given_back = claimed && relay.wait_for(post("release"), 2);
  });

  const std::string log = file_text(box.data() / "logs" / "app.log");
  EXPECT_TRUE(claimed) << log;
  EXPECT_TRUE(given_back) << log;
  std::vector<std::string> actions;
  for (const auto& request : relay.relay->requests())
    if (request.target.starts_with(lease)) actions.push_back(request.target.substr(lease.size()));
  EXPECT_THAT(actions, ElementsAre("claim", "renew", "release", "release"));
  EXPECT_THAT(file_text(bin / "seen.txt"), HasSubstr("get_handoff claimed\ncomplete_handoff done\n"))
      << file_text(bin / "mcp.err");
  EXPECT_EQ(file_text(box.out() / "exit.rc"), "0\n") << file_text(box.out() / "run.log");
  EXPECT_THAT(log, Not(HasSubstr("the lease could not be asked")));
}

}  // namespace sync_roads_test
}  // namespace corvane::testing
