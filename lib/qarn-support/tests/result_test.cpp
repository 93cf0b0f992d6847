#include <gtest/gtest.h>

#include <expected>
#include <string>

#include "coro_support.hpp"
#include "qarn_support/result.hpp"

namespace qarn_support {
namespace {

// A lower layer's error and a higher one that wraps it, as the core error
// wraps the audio and engine errors.
struct LowError {
  std::string text;
};
struct HighError {
  HighError(LowError low) : text("low: " + low.text) {}  // NOLINT(google-explicit-constructor)
  std::string text;
};

std::expected<int, LowError> low(bool ok) {
  if (!ok) return std::unexpected(LowError{"broken"});
  return 41;
}

std::expected<void, LowError> low_step(bool ok) {
  if (!ok) return std::unexpected(LowError{"step"});
  return {};
}

std::expected<int, HighError> plain(bool value_ok, bool step_ok) {
  int value = QARN_TRY(low(value_ok));
  QARN_CHECK(low_step(step_ok));
  return value + 1;
}

Awaitable<std::expected<int, LowError>> low_async(bool ok) { co_return low(ok); }
Awaitable<std::expected<void, LowError>> low_step_async(bool ok) { co_return low_step(ok); }

Awaitable<std::expected<int, HighError>> coroutine(bool value_ok, bool step_ok) {
  QARN_CO_TRY(value, co_await low_async(value_ok));
  QARN_CO_CHECK(co_await low_step_async(step_ok));
  co_return value + 1;
}

TEST(Propagation, PassesTheValueOnAndTheFirstFailureUpConverted) {
  struct Case {
    bool value_ok;
    bool step_ok;
    std::expected<int, std::string> expected;
  };
  const Case cases[] = {
      {true, true, 42},
      {false, true, std::unexpected("low: broken")},
      {true, false, std::unexpected("low: step")},
      {false, false, std::unexpected("low: broken")},
  };
  auto text_of = [](const std::expected<int, HighError>& r) -> std::expected<int, std::string> {
    if (r) return *r;
    return std::unexpected(r.error().text);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "value_ok " << c.value_ok << ", step_ok " << c.step_ok);
    EXPECT_EQ(text_of(plain(c.value_ok, c.step_ok)), c.expected);
    EXPECT_EQ(text_of(testing::run(coroutine(c.value_ok, c.step_ok))), c.expected);
  }
}

// The value is moved out, never copied: a move-only value passes through.
TEST(Propagation, MovesTheValueOut) {
  auto make = []() -> std::expected<std::unique_ptr<int>, LowError> { return std::make_unique<int>(7); };
  auto take = [&]() -> std::expected<int, HighError> {
    std::unique_ptr<int> p = QARN_TRY(make());
    return *p;
  };
  EXPECT_EQ(take().value(), 7);
}

// Result is std::expected with the drop refused at compile time; it takes
// and compares like one.
TEST(Result, TakesAndComparesLikeStdExpected) {
  const std::expected<int, std::string> plain = 3;
  Result<int, std::string> result = plain;
  EXPECT_TRUE(result == 3);
  EXPECT_TRUE(result == (Result<long, std::string>(3L)));

  result = std::unexpected(std::string("full"));
  EXPECT_TRUE(result == std::unexpected(std::string("full")));
  EXPECT_FALSE(result == 3);

  const Result<void, HighError> converted = std::expected<void, LowError>(std::unexpected(LowError{"step"}));
  EXPECT_EQ(converted.error().text, "low: step");
}

}  // namespace
}  // namespace qarn_support
