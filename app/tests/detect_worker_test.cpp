#include <gtest/gtest.h>

#include <thread>

#include "corvane/detect/worker.hpp"

namespace detect_worker_test {

using namespace corvane::detect::worker;
using Action = RestartPolicy::Action;
using State = RestartPolicy::State;
using qarn_detect::procs::MicProcess;
using qarn_detect::procs::MicUsers;

TEST(WatchRestarts, WaitOneFiveAndThirtySecondsThenGiveUp) {
  RestartPolicy policy(0);
  std::uint64_t now = 1'000;
  for (std::uint64_t delay : {1'000u, 5'000u, 30'000u}) {
    EXPECT_EQ(policy.step(now, false), Action::None) << "the stop is noticed";
    EXPECT_EQ(policy.state(), State::Waiting);
    EXPECT_EQ(policy.step(now + delay - 1, false), Action::None) << delay;
    EXPECT_EQ(policy.step(now + delay, false), Action::Restart) << delay;
    EXPECT_EQ(policy.state(), State::Watching);
    now += delay + 500;
  }
  EXPECT_EQ(policy.step(now, false), Action::GiveUp);
  EXPECT_EQ(policy.state(), State::GaveUp);
  EXPECT_EQ(policy.step(now + 3'600'000, true), Action::None);
  EXPECT_EQ(policy.state(), State::GaveUp);
}

TEST(WatchRestarts, TenQuietMinutesGiveTheShortDelayAgain) {
  RestartPolicy policy(0);
  for (int stop = 0; stop < 2; ++stop) {  // two restarts used up
    policy.step(stop * 100'000, false);
    policy.step(stop * 100'000 + 60'000, false);
  }
  const std::uint64_t restarted = 100'000 + 60'000;
  EXPECT_EQ(policy.step(restarted + 600'000, true), Action::None) << "ran ten minutes";
  EXPECT_EQ(policy.step(restarted + 600'001, false), Action::None);
  EXPECT_EQ(policy.step(restarted + 601'001, false), Action::Restart) << "1 s again";

  RestartPolicy back(0);
  back.step(10, false);
  EXPECT_EQ(back.step(20, true), Action::None) << "a watcher that came back";
  EXPECT_EQ(back.state(), State::Watching);
}

TEST(RunningPathCache, IsReadAgainForANewSnapshotOrAfterFiveSeconds) {
  const MicUsers helper({MicProcess{.pid = 5, .bundle_id = "com.apple.WebKit.GPU"}});
  PathCache cache;
  EXPECT_TRUE(cache.stale(helper, 1'000));
  cache = PathCache{{"/usr/bin/x"}, helper, 1'000};
  EXPECT_FALSE(cache.stale(helper, 2'000));
  EXPECT_FALSE(cache.stale(helper, 5'999));
  EXPECT_TRUE(cache.stale(helper, 6'000));
  EXPECT_TRUE(cache.stale(helper, 999)) << "time ran backwards";
  EXPECT_TRUE(cache.stale(MicUsers({MicProcess{.pid = 6}}), 2'000));
}

TEST(WorkerChannel, HandsOverInOrderAndTimesOut) {
  Channel channel;
  EXPECT_FALSE(channel.try_receive());
  EXPECT_FALSE(channel.receive_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(20)));
  std::thread sender([&] { channel.send(MicUsers({MicProcess{.pid = 1}})); channel.send(Wake{}); });
  auto first = channel.receive_until(std::chrono::steady_clock::now() + std::chrono::seconds(5));
  sender.join();
  ASSERT_TRUE(first);
  EXPECT_TRUE(std::holds_alternative<MicUsers>(*first));
  auto second = channel.try_receive();
  ASSERT_TRUE(second);
  EXPECT_TRUE(std::holds_alternative<Wake>(*second));
}

}  // namespace detect_worker_test
