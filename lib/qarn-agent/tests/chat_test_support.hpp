// Runs chat calls on a test's own I/O context, optionally cancelled after a
// while, and keeps every request of the test program on loopback: proxies
// point at a closed loopback port, so anything addressed elsewhere fails at
// once instead of reaching a provider.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qarn_agent/loop_api/chat.hpp"
#include "run_within.hpp"

namespace qarn_agent::chat_testing {

inline constexpr const char* kProxyVariables[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                                   "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

inline void keep_requests_on_loopback() {
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    ::setenv(name, "http://127.0.0.1:9", 1);  // the discard port: nobody listens
  }
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  ::unsetenv("NO_PROXY");
}

// Keeps requests on loopback for its lifetime and then gives the proxy
// variables back as they were, so the tests run after it in the same
// program reach their own loopback servers by name.
class LoopbackOnly {
 public:
  LoopbackOnly() {
    for (const char* name : kProxyVariables)
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
    keep_requests_on_loopback();
  }
  ~LoopbackOnly() {
    for (const char* name : kProxyVariables) ::unsetenv(name);
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }
  LoopbackOnly(const LoopbackOnly&) = delete;
  LoopbackOnly& operator=(const LoopbackOnly&) = delete;

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

// One call to its end, or, with `cancel_after`, cancelled by then. Fails the
// test (and gives none) when it does not end within ten seconds.
template <class T>
std::optional<T> run_call(boost::asio::awaitable<T> call,
                          std::optional<std::chrono::milliseconds> cancel_after = std::nullopt) {
  boost::asio::io_context io;
  boost::asio::cancellation_signal signal;
  std::optional<T> out;
  bool done = false;
  auto handler = [&](std::exception_ptr e, T value) {
    if (!e) out = std::move(value);
    done = true;
  };
  boost::asio::co_spawn(io, std::move(call), boost::asio::bind_cancellation_slot(signal.slot(), handler));
  const auto start = std::chrono::steady_clock::now();
  bool cancelled = false;
  while (!done && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
    if (io.stopped()) io.restart();
    io.run_one_for(std::chrono::milliseconds(10));
    if (cancel_after && !cancelled && std::chrono::steady_clock::now() - start >= *cancel_after) {
      cancelled = true;
      signal.emit(boost::asio::cancellation_type::terminal);
    }
  }
  EXPECT_TRUE(done) << "the call did not end";
  // The blocking pool holds work on this context until its thread has let
  // go of it; the context must outlive that.
  if (done) {
    qarn_test::run_within(io, "the blocking pool letting go of the context");
  }
  return out;
}

}  // namespace qarn_agent::chat_testing
