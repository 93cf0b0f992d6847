#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "coro_support.hpp"
#include "qarn_support/blocking.hpp"

namespace qarn_support {
namespace {

Awaitable<Result<std::thread::id, BlockingFailure>> thread_of_work() {
  auto work = [] { return std::this_thread::get_id(); };
  co_return co_await blocking(std::move(work));
}

TEST(Blocking, RunsTheWorkOffTheCallersThread) {
  auto ran_on = testing::run(thread_of_work());
  ASSERT_TRUE(ran_on.has_value());
  EXPECT_NE(*ran_on, std::this_thread::get_id());
}

Awaitable<Result<int, BlockingFailure>> throwing_work() {
  auto work = []() -> int { throw std::runtime_error("disk on fire"); };
  co_return co_await blocking(std::move(work));
}

Awaitable<Result<std::string, BlockingFailure>> move_only_work() {
  auto owned = std::make_unique<std::string>("kept");
  auto work = [owned = std::move(owned)] { return *owned; };
  co_return co_await blocking(std::move(work));
}

Awaitable<Result<void, BlockingFailure>> void_work(bool& ran) {
  auto work = [&ran] { ran = true; };
  co_return co_await blocking(std::move(work));
}

TEST(Blocking, GivesTheValueOrWhatTheWorkThrew) {
  EXPECT_EQ(testing::run(move_only_work()).value(), "kept");

  auto failed = testing::run(throwing_work());
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().what, "disk on fire");

  bool ran = false;
  EXPECT_TRUE(testing::run(void_work(ran)).has_value());
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace qarn_support
