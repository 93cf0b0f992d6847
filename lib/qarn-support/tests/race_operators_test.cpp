// The race operators on a context run by several threads, as the program's
// run time is: a race's branches take turns, also with the strand the race
// is awaited on, branches that finish together leave their group whole, and
// a race inside a race that loses is cancelled with it.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include "qarn_support/race_operators.hpp"

namespace qarn_support {
namespace {

namespace asio = boost::asio;
using namespace race_operators;

// How many turns run at once, and the most that ever did.
struct Overlap {
  std::atomic<int> inside{0};
  std::atomic<int> most{0};

  // Long enough that two turns on two threads would meet.
  void turn() {
    const int now = inside.fetch_add(1) + 1;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
    while (std::chrono::steady_clock::now() < until) {
    }
    inside.fetch_sub(1);
  }
};

asio::awaitable<int> turns(Overlap& overlap, int count) {
  for (int i = 0; i < count; ++i) {
    overlap.turn();
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  }
  co_return count;
}

asio::awaitable<void> forever() {
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
  co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<void> after(std::chrono::milliseconds wait) {
  asio::steady_timer timer(co_await asio::this_coro::executor, wait);
  co_await timer.async_wait(asio::use_awaitable);
}

// A context run by four threads until the test has its answer.
class Threads {
 public:
  Threads() {
    for (int i = 0; i < 4; ++i) threads_.emplace_back([this] { context.run(); });
  }
  ~Threads() {
    work_.reset();
    for (auto& thread : threads_) thread.join();
  }

  // The answer of work on the context, or none when it is not there within a
  // minute: the test then fails at once, and the context stops, so a race
  // that never finishes holds up neither the next answer nor the threads'
  // end.
  template <class T>
  std::optional<T> within_a_minute(std::future<T> answer) {
    if (context.stopped() || answer.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
      ADD_FAILURE() << "no answer within a minute";
      context.stop();
      return std::nullopt;
    }
    return answer.get();
  }

  asio::io_context context;

 private:
  asio::executor_work_guard<asio::io_context::executor_type> work_{context.get_executor()};
  std::vector<std::thread> threads_;
};

// Twenty races of either and one of both; the index of each race's winner.
asio::awaitable<std::vector<std::size_t>> races(Overlap& overlap) {
  std::vector<std::size_t> winners;
  for (int round = 0; round < 20; ++round) {
    auto either = turns(overlap, 5) || turns(overlap, 10);
    winners.push_back((co_await std::move(either)).index());
  }
  auto both = turns(overlap, 5) && turns(overlap, 10);
  const auto [five, ten] = co_await std::move(both);
  EXPECT_EQ(five + ten, 15);
  co_return winners;
}

TEST(RaceOperators, BranchesTakeTurnsWithEachOtherAndWithTheStrandTheRaceIsAwaitedOn) {
  Threads threads;
  const std::vector<std::size_t> first_wins(20, 0);
  {
    Overlap overlap;
    auto raced = asio::co_spawn(threads.context, races(overlap), asio::use_future);
    EXPECT_EQ(threads.within_a_minute(std::move(raced)), first_wins);
    EXPECT_EQ(overlap.most.load(), 1) << "awaited on the context";
  }
  {
    Overlap overlap;
    auto strand = asio::make_strand(threads.context);
    auto neighbour = asio::co_spawn(strand, turns(overlap, 300), asio::use_future);
    auto raced = asio::co_spawn(strand, races(overlap), asio::use_future);
    EXPECT_EQ(threads.within_a_minute(std::move(raced)), first_wins);
    EXPECT_EQ(threads.within_a_minute(std::move(neighbour)), 300);
    EXPECT_EQ(overlap.most.load(), 1) << "awaited on a strand";
  }
}

asio::awaitable<void> yielded() { co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable); }

// Two or three branches that finish at once, many times, some of them races
// themselves: where branches finish on two threads, the loser is cancelled
// while its group is being freed, and a cancellation still on its way to a
// race that has just finished must find what it reaches whole. The
// sanitizer build reports either fault as a use after free.
TEST(RaceOperators, BranchesThatFinishTogetherLeaveTheirGroupWhole) {
  Threads threads;
  std::vector<std::future<int>> racers;
  for (int racer = 0; racer < 4; ++racer)
    racers.push_back(asio::co_spawn(
        threads.context,
        []() -> asio::awaitable<int> {
          int done = 0;
          for (int round = 0; round < 2000; ++round) {
            auto either = yielded() || after(std::chrono::milliseconds(0));
            co_await std::move(either);
            auto other = after(std::chrono::milliseconds(0)) || yielded() || after(std::chrono::milliseconds(0));
            co_await std::move(other);
            auto both = yielded() && after(std::chrono::milliseconds(0));
            co_await std::move(both);
            ++done;
          }
          co_return done;
        },
        asio::use_future));
  for (auto& racer : racers) EXPECT_EQ(threads.within_a_minute(std::move(racer)), 2000);
}

TEST(RaceOperators, ARaceInsideARaceThatLosesIsCancelledWithIt) {
  Threads threads;
  auto raced = asio::co_spawn(
      threads.context,
      []() -> asio::awaitable<std::size_t> {
        auto race = forever() || forever() || after(std::chrono::milliseconds(10));
        co_return (co_await std::move(race)).index();
      },
      asio::use_future);
  EXPECT_EQ(threads.within_a_minute(std::move(raced)), 2u);
}

}  // namespace
}  // namespace qarn_support
