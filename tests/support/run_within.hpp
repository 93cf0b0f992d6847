// Runs a test's own I/O context until its work is done, or waits for a
// future, within a limit. An operation that never ends cannot be given up on
// safely (its coroutine or thread still holds the test's locals), so past the
// limit the test program stops there, saying what it waited for, rather than
// hanging until CTest's timeout.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>

#include <boost/asio/io_context.hpp>

namespace qarn_test {

// Well within CTest's limit for one test, and long enough for the slowest
// operation under ThreadSanitizer.
inline constexpr std::chrono::seconds kRunLimit{120};

[[noreturn]] inline void gave_up_on(const char* what, std::chrono::steady_clock::duration limit) {
  std::fprintf(stderr, "%s did not finish within %lld s\n", what,
               static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
  std::fflush(stderr);
  std::abort();
}

inline void run_within(boost::asio::io_context& io, const char* what,
                       std::chrono::steady_clock::duration limit = kRunLimit) {
  io.restart();
  io.run_for(limit);
  if (!io.stopped()) gave_up_on(what, limit);
}

template <class Future>
void wait_within(const Future& future, const char* what, std::chrono::steady_clock::duration limit = kRunLimit) {
  if (future.wait_for(limit) != std::future_status::ready) gave_up_on(what, limit);
}

// The future's value, once it is ready within the limit.
template <class Future>
decltype(auto) get_within(Future&& future, const char* what, std::chrono::steady_clock::duration limit = kRunLimit) {
  wait_within(future, what, limit);
  return future.get();
}

}  // namespace qarn_test
