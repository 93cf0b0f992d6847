// How the runner hands file and database work to the blocking pool: each
// step is counted from before the hand-over until its work has ended on the
// pool thread, whatever became of the task that awaited it, so stopping
// sync can wait until nothing of the runner still touches a file or the
// library.
#pragma once

#include <type_traits>

#include "qarn_support/blocking.hpp"
#include "qarn_sync/blob_jobs.hpp"

namespace qarn_sync::blobs {
namespace steps_detail {

// Lowers the count when the work ends, by return or by exception.
struct Counted {
  std::shared_ptr<std::atomic<std::int64_t>> count;
  ~Counted() { count->fetch_sub(1); }
};

template <class R>
struct IsCoreResult : std::false_type {};
template <class T>
struct IsCoreResult<qarn_core::Result<T>> : std::true_type {};

// A step's own failure as a stop: a core error (a database failure) or a
// sync error, carried by Sync.
template <class T, class R>
Step<T> step_of(R result) {
  if (result) {
    if constexpr (std::is_void_v<T>)
      return {};
    else
      return std::move(*result);
  }
  return std::unexpected(Stop::sync(SyncError(std::move(result).error())));
}

}  // namespace steps_detail

// `work()` returns Step<T>.
template <class T, class F>
qarn_core::Awaitable<Step<T>> BlobJobs::tracked(F work) {
  in_flight_->fetch_add(1);
  auto counted = [count = in_flight_, work = std::move(work)]() mutable -> Step<T> {
    steps_detail::Counted lower{count};
    return work();
  };
  auto running = qarn_support::blocking(std::move(counted));
  auto done = co_await std::move(running);
  if (!done) co_return std::unexpected(Stop::file_trouble());
  co_return std::move(*done);
}

// `op(Conn&)` returns a core or sync Result<T>; it runs under the database
// lock without a transaction of its own.
template <class T, class F>
qarn_core::Awaitable<Step<T>> BlobJobs::db_step(F op) {
  auto work = [db = db_, op = std::move(op)]() mutable -> Step<T> {
    return steps_detail::step_of<T>(db->with_conn(op));
  };
  auto step = tracked<T>(std::move(work));
  co_return co_await std::move(step);
}

}  // namespace qarn_sync::blobs
