// Runs a test's own I/O context until its work is done, within a limit. An
// operation that never ends cannot be given up on safely (its coroutine still
// holds the test's locals), so past the limit the test program stops there,
// saying what it waited for, rather than hanging until CTest's timeout.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <boost/asio/io_context.hpp>

namespace qarn_test {

// Well within CTest's limit for one test, and long enough for the slowest
// operation under ThreadSanitizer.
inline constexpr std::chrono::seconds kRunLimit{120};

inline void run_within(boost::asio::io_context& io, const char* what,
                       std::chrono::steady_clock::duration limit = kRunLimit) {
  io.restart();
  io.run_for(limit);
  if (io.stopped()) return;
  std::fprintf(stderr, "%s did not finish within %lld s\n", what,
               static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
  std::fflush(stderr);
  std::abort();
}

}  // namespace qarn_test
