// The asynchronous run time shared by the whole program: Boost.Asio with
// C++20 coroutines. Operations that wait (leases, engine calls, sync) are
// `Awaitable`s; they stay cancellable at each co_await through Asio's
// cancellation slots, so callers can stop them at any await point.
//
// This header carries only the coroutine type; the executors, timers and
// I/O objects stay in the sources that use them, because Asio is slow to
// compile and this header is included by every asynchronous interface.
#pragma once

#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "qarn_core/library/error.hpp"

namespace qarn_core {

template <class T>
using Awaitable = boost::asio::awaitable<T>;

namespace detail {

// Runs `op` to its end on an I/O context of its own, driven by the calling
// thread. Only a fault that leaves no result (no context could be made, the
// operation threw) comes back as an error.
Result<void> drive_to_end(Awaitable<void> op);
Error no_result_error();

template <class T>
Awaitable<void> store_result(Awaitable<T> op, std::optional<T>& out) {
  out.emplace(co_await std::move(op));
}

}  // namespace detail

// Waits on the calling thread for an asynchronous operation and gives its
// result unchanged. For blocking code (the MCP store, repository callers)
// that must reach an asynchronous interface such as the job lease.
//
// The operation runs on a fresh single-threaded context with its own timers
// and I/O, so it works the same from a plain thread, from a worker of a
// thread pool and from inside a handler of a single-threaded context. It must
// not need the caller's own context to make progress: when the calling
// thread is that context's only thread, that context waits too.
template <class T>
Result<T> block_on(Awaitable<Result<T>> op) {
  std::optional<Result<T>> out;
  QARN_CHECK(detail::drive_to_end(detail::store_result(std::move(op), out)));
  if (!out) return fail(detail::no_result_error());
  return std::move(*out);
}

}  // namespace qarn_core
