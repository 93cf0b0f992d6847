// Blocking work (database, files, decoding, model choices read from disk)
// runs on one pool of threads kept for it, never on the threads that run the
// asynchronous tasks, so a slow disk never stalls a timer or an engine
// exchange. A task awaits its blocking step with `blocking(work)`; code that
// is not a coroutine posts to `blocking_pool()`.
//
// Asio stays out of this header but for the coroutine type: the pool and the
// hand-over are defined in blocking.cpp.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "qarn_support/result.hpp"

namespace boost::asio {
class thread_pool;
}  // namespace boost::asio

namespace qarn_support {

template <class T>
using Awaitable = boost::asio::awaitable<T>;

// The process's one pool for blocking work. It starts at first use and is
// never destroyed: work may still be finishing while the program exits.
boost::asio::thread_pool& blocking_pool();

// Why blocking work gave no value: what the exception it threw said.
struct BlockingFailure {
  std::string what;
};

namespace detail {

// One piece of work for the pool. Work travels as a shared object, never as
// a callable handed to a coroutine: g++ 12 destroys a closure passed as a
// temporary argument to a coroutine twice.
struct BlockingTask {
  virtual ~BlockingTask() = default;
  virtual void run() = 0;
};

template <class R>
struct BlockingSlot {
  std::optional<R> value;
  template <class F>
  void fill(F& work) { value.emplace(work()); }
};

template <>
struct BlockingSlot<void> {
  template <class F>
  void fill(F& work) { work(); }
};

template <class F>
struct TypedTask final : BlockingTask {
  using R = std::invoke_result_t<F&>;
  explicit TypedTask(F w) : work(std::move(w)) {}
  void run() override { slot.fill(work); }
  F work;
  BlockingSlot<R> slot;
};

// Runs the task on the pool and resumes the caller on its own executor. Gives
// what an exception thrown by the task said, none when it returned. A caller
// who gives up meanwhile waits for the task and unwinds at its next await.
Awaitable<std::optional<std::string>> run_blocking(std::shared_ptr<BlockingTask> task);

template <class F>
Awaitable<Result<typename TypedTask<F>::R, BlockingFailure>> collect(std::shared_ptr<TypedTask<F>> task) {
  // Shared with the pool thread: an abandoned caller must not leave the
  // worker writing into a freed frame.
  std::shared_ptr<BlockingTask> step = task;
  auto thrown = co_await run_blocking(step);
  if (thrown) co_return std::unexpected(BlockingFailure{std::move(*thrown)});
  if constexpr (std::is_void_v<typename TypedTask<F>::R>)
    co_return Result<void, BlockingFailure>{};
  else
    co_return std::move(*task->slot.value);
}

}  // namespace detail

// Blocking work that can be told to stop half-way (a network transfer):
// `stop` comes from another thread and makes `run` return soon.
class StoppableWork {
 public:
  virtual ~StoppableWork() = default;
  virtual void run() = 0;
  virtual void stop() = 0;
};

// Runs `work` on the blocking pool and resumes the caller on its own
// executor. A cancellation of the caller reaches `stop`, so the caller gets
// its one completion as soon as the work has noticed; what the work made is
// in the shared object. Gives what an exception thrown by `run` said.
Awaitable<std::optional<std::string>> run_stoppable(std::shared_ptr<StoppableWork> work);

// Runs `work()` on the blocking pool and gives what it returned, or why it
// returned nothing. Name the work before awaiting
// (`auto work = ...; co_await blocking(std::move(work))`): g++ 12 destroys a
// temporary inside a co_await expression twice.
template <class F>
Awaitable<Result<std::invoke_result_t<F&>, BlockingFailure>> blocking(F work) {
  return detail::collect(std::make_shared<detail::TypedTask<F>>(std::move(work)));
}

}  // namespace qarn_support
