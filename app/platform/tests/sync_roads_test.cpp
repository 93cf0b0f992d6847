// Sync through the real program under Xvfb: a library set up for a
// self-hosted relay starts its sync loop at launch, the loop pulls from that
// relay as this device, hand-offs do not wait, and quit stops sync within
// its limit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "desktop_sandbox.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_sync/config.hpp"
#include "relay/test_relay.hpp"

namespace corvane::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(SyncRoads, TheRealProgramSyncsWithItsRelayFromLaunchToQuit) {
  Sandbox box;
  qarn_test::TempDir relay_dir;
  qarn_test::TestRelay::Options options;
  options.tls = false;
  auto relay = qarn_test::TestRelay::start(relay_dir.path(), options);
  ASSERT_TRUE(relay) << relay.error();
  const auto device = (*relay)->add_device("laptop");
  {
    fs::create_directories(box.data());
    auto db = qarn_core::Db::open(box.data() / "corvane.db");
    ASSERT_TRUE(db);
    std::array<std::uint8_t, qarn_core::kKeyBytes> key{};
    key.fill(8);
    auto config = qarn_sync::SyncConfig::self_hosted((*relay)->url(), device.id, qarn_sync::Token(device.token),
                                                     qarn_core::Key(key));
    ASSERT_TRUE(config.save(box.data(), *db));
  }

  // The program runs until the test has seen it pull, then quits on
  // SIGTERM.
  const fs::path stop = box.out() / "stop";
  const fs::path road = box.out() / "sync_road.sh";
  std::ofstream(road) << "'" << kCorvane.string() << "' --hidden &\np=$!\nwhile [ ! -e '" << stop.string()
                      << "' ]; do sleep 0.2; done\nkill -TERM $p\nwait $p\necho $? > '"
                      << (box.out() / "exit.rc").string() << "'\n";
  std::thread session([&] { box.run_in_session("sh '" + road.string() + "'", 150); });
  auto pulled = [&] {
    for (const auto& request : (*relay)->requests())
      if (request.target.starts_with("/v1/ops?") && request.authorization == "Bearer " + device.token) return true;
    return false;
  };
  for (int i = 0; i < 600 && !pulled(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const bool seen = pulled();
  std::ofstream(stop) << "now";
  session.join();

  EXPECT_TRUE(seen) << file_text(box.data() / "logs" / "app.log");
  EXPECT_EQ(file_text(box.out() / "exit.rc"), "0\n") << file_text(box.out() / "run.log");
  const std::string log = file_text(box.data() / "logs" / "app.log");
  EXPECT_THAT(log, HasSubstr("sync: started"));
  EXPECT_THAT(log, Not(HasSubstr("sync did not stop in time")));
  EXPECT_THAT(log, Not(HasSubstr("hand-offs wait")));
}

}  // namespace
}  // namespace corvane::testing
