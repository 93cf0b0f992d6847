#include "qarn_core/pipeline/priority.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <gtest/gtest.h>

#include "pipeline_async_support.hpp"

namespace qarn_core::pipeline::priority {
namespace {

using testing_support::Gate;
using testing_support::drain;
using testing_support::start;

struct Steps {
  bool before = false;
  bool after_first_call = false;
  bool after_second_call = false;
};

// A background job with two engine waits and a step between them.
Awaitable<int> two_calls(BackgroundPtr background, Gate& first, Gate& second, Steps& steps, bool commit_first) {
  steps.before = true;
  if (commit_first) commit(background);
  co_await yield_point(background, first.wait());
  steps.after_first_call = true;
  co_await yield_point(background, second.wait());
  steps.after_second_call = true;
  co_return 42;
}

TEST(Scheduler, BackgroundTurnIsImmediateWhenIdleAndWaitsForAForegroundTurn) {
  boost::asio::io_context io;
  Scheduler scheduler;
  auto idle = start(io, scheduler.background_turn());
  drain(io);
  ASSERT_TRUE(idle->has_value());
  idle->reset();

  auto foreground = start(io, scheduler.foreground_turn());
  drain(io);
  ASSERT_TRUE(foreground->has_value());
  auto waiting = start(io, scheduler.background_turn());
  drain(io);
  EXPECT_FALSE(waiting->has_value());
  foreground->reset();  // drops the turn
  drain(io);
  EXPECT_TRUE(waiting->has_value());
}

TEST(Scheduler, ForegroundTurnMakesABackgroundJobInAnEngineCallGiveWay) {
  boost::asio::io_context io;
  Scheduler scheduler;
  Gate first(io), second(io);
  Steps steps;
  auto background_turn = start(io, scheduler.background_turn());
  drain(io);
  ASSERT_TRUE(background_turn->has_value());
  auto ran = start(io, scheduler.run_background<int>(
                           [&](BackgroundPtr background) { return two_calls(background, first, second, steps, false); }));
  drain(io);
  ASSERT_EQ(first.waiting(), 1);

  auto foreground = start(io, scheduler.foreground_turn());
  drain(io);
  ASSERT_TRUE(ran->has_value());
  EXPECT_FALSE(ran->value().has_value());  // gave way
  EXPECT_FALSE(steps.after_first_call);
  EXPECT_EQ(first.waiting(), 0);  // the engine wait was abandoned
  EXPECT_FALSE(foreground->has_value());
  background_turn->reset();
  drain(io);
  EXPECT_TRUE(foreground->has_value());
}

TEST(Scheduler, WorkBetweenEngineCallsIsNotCutAndTheJobGivesWayAtItsNextCall) {
  boost::asio::io_context io;
  Scheduler scheduler;
  Gate first(io), second(io);
  Steps steps;
  auto ran = start(io, scheduler.run_background<int>(
                           [&](BackgroundPtr background) { return two_calls(background, first, second, steps, false); }));
  drain(io);
  // The foreground job announces itself while the first call is already done
  // but before the job went on.
  first.open();
  auto foreground = start(io, scheduler.foreground_turn());
  drain(io);
  ASSERT_TRUE(ran->has_value());
  EXPECT_FALSE(ran->value().has_value());
  EXPECT_TRUE(steps.after_first_call);
  EXPECT_FALSE(steps.after_second_call);
}

TEST(Scheduler, CommittedBackgroundJobRunsToItsEnd) {
  boost::asio::io_context io;
  Scheduler scheduler;
  Gate first(io), second(io);
  Steps steps;
  auto ran = start(io, scheduler.run_background<int>(
                           [&](BackgroundPtr background) { return two_calls(background, first, second, steps, true); }));
  drain(io);
  auto foreground = start(io, scheduler.foreground_turn());
  drain(io);
  EXPECT_FALSE(ran->has_value());
  first.open();
  drain(io);
  second.open();
  drain(io);
  ASSERT_TRUE(ran->has_value());
  EXPECT_EQ(ran->value(), std::optional<int>(42));
}

TEST(Scheduler, TwoForegroundTurnsBothRunBeforeABackgroundJobStartsAgain) {
  boost::asio::io_context io;
  Scheduler scheduler;
  auto one = start(io, scheduler.foreground_turn());
  auto two = start(io, scheduler.foreground_turn());
  auto background = start(io, scheduler.background_turn());
  drain(io);
  ASSERT_TRUE(one->has_value());
  EXPECT_FALSE(two->has_value());
  one->reset();
  drain(io);
  ASSERT_TRUE(two->has_value());
  EXPECT_FALSE(background->has_value());
  two->reset();
  drain(io);
  EXPECT_TRUE(background->has_value());
  EXPECT_EQ(scheduler.foreground_count(), 0u);
}

TEST(Scheduler, AbandonedForegroundWaitLowersTheCountAndLetsBackgroundJobsOn) {
  boost::asio::io_context io;
  Scheduler scheduler;
  auto holder = start(io, scheduler.background_turn());
  drain(io);
  ASSERT_TRUE(holder->has_value());
  boost::asio::cancellation_signal stop;
  auto wait_for_turn = [](Scheduler& scheduler) -> Awaitable<void> { auto turn = co_await scheduler.foreground_turn(); };
  boost::asio::co_spawn(io, wait_for_turn(scheduler),
                        boost::asio::bind_cancellation_slot(stop.slot(), [](std::exception_ptr) {}));
  drain(io);
  EXPECT_EQ(scheduler.foreground_count(), 1u);
  stop.emit(boost::asio::cancellation_type::terminal);
  drain(io);
  EXPECT_EQ(scheduler.foreground_count(), 0u);
  holder->reset();
  auto next = start(io, scheduler.background_turn());
  drain(io);
  EXPECT_TRUE(next->has_value());
}

TEST(Scheduler, YieldPointAndCommitOutsideABackgroundJobJustRun) {
  boost::asio::io_context io;
  Scheduler scheduler;
  Gate gate(io);
  commit(nullptr);
  auto foreground = start(io, scheduler.foreground_turn());
  auto done = start(io, yield_point(nullptr, gate.wait()));
  drain(io);
  gate.open();
  drain(io);
  ASSERT_TRUE(done->has_value());
  EXPECT_EQ(**done, 7);
}

}  // namespace
}  // namespace qarn_core::pipeline::priority
