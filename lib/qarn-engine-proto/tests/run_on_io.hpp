// Drives the client's operations on a test's own I/O context: runs it until a
// condition holds, or one operation to its end, within a patience after
// which the test fails rather than hangs.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <exception>
#include <optional>

#include "qarn_engine_proto/client.hpp"

namespace qarn_engine_proto::testing {

inline constexpr std::chrono::seconds kPatience{10};  // how long a test waits for the child before it fails

// Runs the I/O context until `done` holds or the patience runs out.
template <class Pred>
bool run_until(boost::asio::io_context& io, Pred done, std::chrono::nanoseconds patience = kPatience) {
  const auto until = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    if (io.stopped()) io.restart();
    io.run_one_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Runs one operation to its end, optionally cancelled through `signal`.
template <class T>
std::optional<T> run(boost::asio::io_context& io, Awaitable<T> task,
                     boost::asio::cancellation_signal* signal = nullptr) {
  std::optional<T> out;
  bool done = false;
  auto handler = [&](std::exception_ptr e, T value) {
    EXPECT_FALSE(e) << "the operation threw";
    out = std::move(value);
    done = true;
  };
  if (signal)
    boost::asio::co_spawn(io, std::move(task), boost::asio::bind_cancellation_slot(signal->slot(), handler));
  else
    boost::asio::co_spawn(io, std::move(task), handler);
  EXPECT_TRUE(run_until(io, [&] { return done; })) << "the operation did not end";
  return out;
}

}  // namespace qarn_engine_proto::testing
