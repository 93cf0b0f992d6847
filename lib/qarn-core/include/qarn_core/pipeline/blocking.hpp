// Database and file work of pipeline jobs runs on the process's blocking pool,
// never on the asynchronous workers that run the jobs. A job awaits each such
// step; a step that throws fails with Invalid "a pipeline task failed: {}".
#pragma once

#include <string_view>
#include <type_traits>
#include <utility>

#include "qarn_core/library/error.hpp"
#include "qarn_core/runtime/runtime.hpp"
#include "qarn_support/blocking.hpp"

namespace qarn_core::pipeline {

namespace detail {

Error task_failed(std::string_view why);

template <class T>
struct BlockingValue {
  using type = T;
};
template <class T>
struct BlockingValue<Result<T>> {
  using type = T;
};

template <class R>
Awaitable<Result<typename BlockingValue<R>::type>> settle(
    Awaitable<qarn_support::Result<R, qarn_support::BlockingFailure>> step) {
  auto ran = co_await std::move(step);
  if (!ran) co_return fail(task_failed(ran.error().what));
  co_return std::move(*ran);
}

}  // namespace detail

// Runs `work()` on the blocking pool. `work` returns a value or a Result; the
// result is that value (or that Result unchanged) or the task failure.
template <class F>
auto blocking(F work) {
  return detail::settle(qarn_support::blocking(std::move(work)));
}

}  // namespace qarn_core::pipeline
