// Failures as values, for every library of the system: the result type and
// the propagation macros for plain and coroutine code. Each library names its
// own `Result` after its own error type; a lower library's error passes up
// into a higher one through that type's converting constructor.
#pragma once

#include <expected>
#include <utility>

namespace qarn_support {

// A fallible operation's value or why it failed: a std::expected in every
// way but one, that a call whose result is dropped does not compile (the
// build makes -Wunused-result an error), since a dropped result is a failure
// nobody sees. Where dropping is really meant, cast the call to void and say
// why beside it. A coroutine's result is not checked: `co_await op();` drops
// it silently, so await into a name.
//
// Compare a result on the left (`result == value`): g++ 12's std::expected
// has no constraint on its comparison with a value, and `value == result`
// recurses in it without end.
template <class T, class E>
class [[nodiscard]] Result : public std::expected<T, E> {
  using Base = std::expected<T, E>;

 public:
  using Base::Base;
  using Base::operator=;
  Result() = default;
  // A std::expected of the same types: the base's own converting constructors
  // are not inherited for it.
  Result(Base base) : Base(std::move(base)) {}  // NOLINT(google-explicit-constructor)
};

// Exact matches for the comparisons, ahead of std::expected's own, which
// would take the derived type as a value to compare with.
template <class T, class E, class U, class G>
bool operator==(const Result<T, E>& a, const Result<U, G>& b) {
  return static_cast<const std::expected<T, E>&>(a) == static_cast<const std::expected<U, G>&>(b);
}
template <class T, class E, class G>
bool operator==(const Result<T, E>& a, const std::unexpected<G>& b) {
  return static_cast<const std::expected<T, E>&>(a) == b;
}

}  // namespace qarn_support

// QARN_TRY evaluates a std::expected, returns its error from the enclosing
// function, otherwise yields its value; QARN_CHECK does the same for a result
// whose value is not needed.
//   auto row = QARN_TRY(find_in(conn, id));
//   QARN_CHECK(conn.execute("DELETE ..."));
// A g++ statement expression carries QARN_TRY (the build keeps GNU
// extensions on for it).
// Never use QARN_TRY inside a braced initializer after other members: g++ 12
// does not destroy the members already built when the statement expression
// returns, so read fallible values into locals first.
#define QARN_TRY(...)                                                   \
  ({                                                                    \
    auto qarn_try_result_ = (__VA_ARGS__);                              \
    if (!qarn_try_result_.has_value())                                  \
      return std::unexpected(std::move(qarn_try_result_).error());      \
    std::move(*qarn_try_result_);                                       \
  })

#define QARN_CHECK(...)                                                 \
  do {                                                                  \
    auto qarn_check_result_ = (__VA_ARGS__);                            \
    if (!qarn_check_result_.has_value())                                \
      return std::unexpected(std::move(qarn_check_result_).error());    \
  } while (0)

// The coroutine forms: a coroutine returns with co_return, and g++ takes no
// co_await or co_return inside a statement expression, so the value is
// declared as a named local instead.
//   QARN_CO_TRY(rows, co_await load_rows());   // declares `rows`
//   QARN_CO_CHECK(co_await save());
// Name a callable or value before the co_await that uses it
// (`auto work = ...; QARN_CO_TRY(x, co_await run(std::move(work)))`): g++ 12
// destroys a temporary inside a co_await expression twice.
#define QARN_CO_TRY(name, ...)                                     \
  auto name##_result_ = (__VA_ARGS__);                             \
  if (!name##_result_.has_value())                                 \
    co_return std::unexpected(std::move(name##_result_).error());  \
  auto name = std::move(*name##_result_)

#define QARN_CO_CHECK(...)                                              \
  do {                                                                  \
    auto qarn_check_result_ = (__VA_ARGS__);                            \
    if (!qarn_check_result_.has_value())                                \
      co_return std::unexpected(std::move(qarn_check_result_).error()); \
  } while (0)
