// Database and file work of pipeline jobs runs on a pool of threads kept for
// blocking work, never on the asynchronous workers that run the jobs. A job
// awaits each such step; a step that throws or cannot deliver its result
// fails with Invalid "a pipeline task failed: {}".
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "qarn_core/error.hpp"
#include "qarn_core/runtime.hpp"

namespace qarn_core::pipeline {

namespace detail {

// One step for the pool. Steps travel as shared objects, never as callables
// handed to a coroutine: g++ 12 destroys a closure passed as a temporary
// argument to a coroutine twice.
struct BlockingTask {
  virtual ~BlockingTask() = default;
  virtual void run() = 0;
};

template <class F>
struct TypedTask final : BlockingTask {
  using R = std::invoke_result_t<F&>;
  explicit TypedTask(F w) : work(std::move(w)) {}
  void run() override { out.emplace(work()); }
  F work;
  std::optional<R> out;
};

// Runs the task on the blocking pool and resumes the caller on its own
// executor. The error is the task failure, already in its final form.
Awaitable<Result<void>> run_blocking(std::shared_ptr<BlockingTask> task);
Error task_failed(std::string_view why);

template <class T>
struct BlockingValue {
  using type = T;
};
template <class T>
struct BlockingValue<Result<T>> {
  using type = T;
};

template <class F>
Awaitable<Result<typename BlockingValue<typename TypedTask<F>::R>::type>> collect(std::shared_ptr<TypedTask<F>> task) {
  // Shared with the pool thread: an abandoned caller must not leave the
  // worker writing into a freed frame.
  std::shared_ptr<BlockingTask> step = task;
  auto ran = co_await run_blocking(step);
  if (!ran) co_return fail(std::move(ran).error());
  if (!task->out) co_return fail(task_failed("the task ended without a result"));
  co_return std::move(*task->out);
}

}  // namespace detail

// Runs `work()` on the blocking pool. `work` returns a value or a Result; the
// result is that value (or that Result unchanged) or the task failure.
template <class F>
auto blocking(F work) {
  return detail::collect(std::make_shared<detail::TypedTask<F>>(std::move(work)));
}

}  // namespace qarn_core::pipeline
