#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <string>
#include <vector>

#include "qarn_support/async_lock.hpp"
#include "run_within.hpp"

namespace qarn_support {
namespace {

namespace asio = boost::asio;

// Takes the lock, notes its turn, yields once so the others queue up, and
// lets go.
asio::awaitable<void> take_turn(AsyncLock& lock, std::vector<std::string>& order, std::string name) {
  auto held = co_await lock.lock();
  if (!held) {
    order.push_back(name + " gave up");
    co_return;
  }
  order.push_back(name + " in");
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  order.push_back(name + " out");
}

TEST(AsyncLock, ServesOneHolderAtATimeInArrivalOrder) {
  asio::io_context io;
  AsyncLock lock(io.get_executor());
  std::vector<std::string> order;
  for (const char* name : {"a", "b", "c"}) asio::co_spawn(io, take_turn(lock, order, name), asio::detached);
  qarn_test::run_within(io, "the lock's holders");
  EXPECT_EQ(order, (std::vector<std::string>{"a in", "a out", "b in", "b out", "c in", "c out"}));
}

// A waiter that gives up gets nothing and takes nothing from the holder: the
// lock stays held until the holder lets go, then serves the next waiter.
TEST(AsyncLock, WaiterThatGivesUpLeavesTheLockToTheOthers) {
  asio::io_context io;
  AsyncLock lock(io.get_executor());
  std::vector<std::string> order;
  std::optional<AsyncLock::Held> held = lock.try_lock();
  ASSERT_TRUE(held);
  EXPECT_FALSE(lock.try_lock());

  asio::cancellation_signal stop;
  asio::co_spawn(io, take_turn(lock, order, "quitter"), asio::bind_cancellation_slot(stop.slot(), asio::detached));
  asio::co_spawn(io, take_turn(lock, order, "patient"), asio::detached);
  io.poll();
  stop.emit(asio::cancellation_type::terminal);
  io.poll();
  EXPECT_EQ(order, std::vector<std::string>{"quitter gave up"});
  EXPECT_FALSE(lock.try_lock());

  held.reset();
  qarn_test::run_within(io, "the lock's holders");
  EXPECT_EQ(order, (std::vector<std::string>{"quitter gave up", "patient in", "patient out"}));
  EXPECT_TRUE(lock.try_lock());
}

}  // namespace
}  // namespace qarn_support
