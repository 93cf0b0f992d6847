// Foreground and background priority. Every pipeline job runs while it holds
// the scheduler's turn lock, so jobs run one at a time. Foreground jobs (a
// just-stopped recording, imports, the start-up re-queue, speaker
// re-detection) announce themselves before they wait for the lock; background
// jobs (always-on conversations) start only while none is announced, and a
// running background job gives way when one is announced while it waits on a
// speech engine, until it commits.
//
// Giving way is the run time's cancellation: `run_background` runs the job
// beside a watcher, and when the watcher sees a foreground announcement while
// the job sits in a `yield_point`, the job is cancelled at that await point.
// Code between engine waits (database writes, file steps) is never cut.
//
// The running job's `Background` is passed down explicitly: the job gets it
// from `run_background` and hands it to every `yield_point` and `commit`.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "qarn_core/runtime/runtime.hpp"

namespace qarn_core::pipeline::priority {

namespace detail {
struct SchedulerState;
struct WatchedFlag;
}  // namespace detail

// One announced foreground turn; dropping it lowers the count.
class Foreground {
 public:
  Foreground(Foreground&&) noexcept = default;
  Foreground& operator=(Foreground&&) noexcept;
  Foreground(const Foreground&) = delete;
  Foreground& operator=(const Foreground&) = delete;
  ~Foreground();

 private:
  friend class Scheduler;
  explicit Foreground(std::shared_ptr<detail::SchedulerState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::SchedulerState> state_;
};

// The right to run a job. Dropping it releases the turn lock first and then
// the foreground count, so a background job that sees the count reach 0 can
// take the lock at once.
class Turn {
 public:
  Turn(Turn&&) noexcept = default;
  Turn& operator=(Turn&&) noexcept = default;
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;
  ~Turn() = default;

  bool is_foreground() const { return foreground_.has_value(); }

 private:
  friend class Scheduler;
  class Lock {
   public:
    explicit Lock(std::shared_ptr<detail::SchedulerState> state) : state_(std::move(state)) {}
    Lock(Lock&&) noexcept = default;
    Lock& operator=(Lock&&) noexcept;
    ~Lock();

   private:
    std::shared_ptr<detail::SchedulerState> state_;
  };
  Turn(Lock lock, std::optional<Foreground> foreground)
      : foreground_(std::move(foreground)), lock_(std::move(lock)) {}

  // Members are destroyed in reverse order: the lock goes before the count.
  std::optional<Foreground> foreground_;
  Lock lock_;
};

// The context of one running background job, shared by the job and its
// watcher.
class Background {
 public:
  Background();
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  bool committed() const { return committed_.load(std::memory_order_acquire); }
  void commit() { committed_.store(true, std::memory_order_release); }

  // Marks the job as waiting on an engine until `leave` or its end.
  class InCall {
   public:
    explicit InCall(Background& background);
    InCall(const InCall&) = delete;
    InCall& operator=(const InCall&) = delete;
    ~InCall();
    // Ends the wait; false when the watcher already chose to abandon the job
    // during it, in which case the job must not go on past this point.
    bool leave();

   private:
    Background& background_;
    bool left_ = false;
  };

  const std::shared_ptr<detail::WatchedFlag>& in_call() const { return in_call_; }

 private:
  std::shared_ptr<detail::WatchedFlag> in_call_;
  std::atomic<bool> committed_{false};
};

using BackgroundPtr = std::shared_ptr<Background>;

class Scheduler {
 public:
  Scheduler();
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Announces a foreground job, then waits for the turn lock. Abandoning the
  // wait lowers the count again.
  Awaitable<Turn> foreground_turn();
  // Waits until no foreground job is announced and the turn lock is free.
  Awaitable<Turn> background_turn();

  // Runs a background job beside its watcher: the job's result, or none when
  // the job gave way to a foreground job. `job` is called once with the new
  // job's `Background` and returns the not-yet-started work.
  template <class T>
  Awaitable<std::optional<T>> run_background(std::function<Awaitable<T>(BackgroundPtr)> job);

  // The number of announced foreground turns (for tests and diagnostics).
  std::size_t foreground_count() const;

  // The untyped core of `run_background`: true when the job ran to its end.
  using StartJob = std::function<Awaitable<void>(BackgroundPtr)>;
  Awaitable<bool> run_background_work(std::shared_ptr<StartJob> job);

 private:
  Awaitable<Turn::Lock> lock_turn();

  std::shared_ptr<detail::SchedulerState> state_;
};

// The one scheduler every pipeline of the process shares.
std::shared_ptr<Scheduler> global();

// Marks the background job as committed: from now on it is never abandoned.
// Nothing happens for a foreground job (null).
inline void commit(const BackgroundPtr& background) {
  if (background) background->commit();
}

namespace detail {
// Unwinds the job as a cancelled operation does.
[[noreturn]] void throw_gave_way();

template <class T>
Awaitable<void> store_into(Awaitable<T> op, std::shared_ptr<std::optional<T>> out) {
  out->emplace(co_await std::move(op));
}
}  // namespace detail

// Awaits one asynchronous operation as a point where the background job may
// give way. Outside a background job, or once it committed, it just awaits.
template <class T>
Awaitable<T> yield_point(BackgroundPtr background, Awaitable<T> op) {
  if (!background || background->committed()) co_return co_await std::move(op);
  Background::InCall in_call(*background);
  auto result = co_await std::move(op);
  if (!in_call.leave()) detail::throw_gave_way();
  co_return result;
}

namespace detail {
// Callables reach the coroutines below boxed in shared objects: g++ 12
// destroys a closure passed as a temporary argument to a coroutine twice.
template <class T>
Awaitable<std::optional<T>> run_boxed(Scheduler* scheduler,
                                      std::shared_ptr<std::function<Awaitable<T>(BackgroundPtr)>> job) {
  auto out = std::make_shared<std::optional<T>>();
  auto start = std::make_shared<Scheduler::StartJob>(
      [job, out](BackgroundPtr background) { return store_into((*job)(std::move(background)), out); });
  const bool done = co_await scheduler->run_background_work(start);
  if (!done) co_return std::nullopt;
  co_return std::move(*out);
}
}  // namespace detail

template <class T>
Awaitable<std::optional<T>> Scheduler::run_background(std::function<Awaitable<T>(BackgroundPtr)> job) {
  return detail::run_boxed<T>(this, std::make_shared<std::function<Awaitable<T>(BackgroundPtr)>>(std::move(job)));
}

}  // namespace qarn_core::pipeline::priority
