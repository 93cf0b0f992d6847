// The timer that runs an owner's later work on a thread of its own: nothing
// it was given outlives it, neither work still waiting nor work under way.
#include "corvane/shell/timer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;

TEST(Timer, RunsWorkInTheOrderOfItsMomentsAndDropsWhatStillWaitsWhenDestroyed) {
  std::vector<int> order;
  std::promise<void> second_ran;
  std::atomic<bool> late_ran{false};
  {
    Timer timer("qarn-test-timer");
    const auto now = Timer::Clock::now();
    ASSERT_TRUE(timer.at(now + 60ms, [&] {
      order.push_back(2);
      second_ran.set_value();
    }));
    ASSERT_TRUE(timer.at(now + 20ms, [&] { order.push_back(1); }));
    ASSERT_TRUE(timer.at(now + 1h, [&] { late_ran = true; }));
    ASSERT_EQ(second_ran.get_future().wait_for(10s), std::future_status::ready);
  }
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_FALSE(late_ran) << "work still waiting is dropped with the timer";
}

TEST(Timer, ItsEndWaitsForWorkUnderWay) {
  std::promise<void> started;
  std::atomic<bool> finished{false};
  {
    Timer timer("qarn-test-timer");
    ASSERT_TRUE(timer.at(Timer::Clock::now(), [&] {
      started.set_value();
      std::this_thread::sleep_for(100ms);
      finished = true;
    }));
    ASSERT_EQ(started.get_future().wait_for(10s), std::future_status::ready);
  }
  EXPECT_TRUE(finished) << "the owner may free what the work reads once the timer is gone";
}

}  // namespace
}  // namespace corvane
