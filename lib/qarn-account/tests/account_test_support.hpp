// Shared by the account tests: a transport that answers from a script in
// the server's place and counts what it was sent, running a coroutine to
// its end, and an environment variable set for one test (the core tests' guard).
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "lib/qarn-core/tests/env_guard.hpp"
#include "qarn_account/transport/account_transport.hpp"
#include "run_within.hpp"

namespace qarn_account::account_testing {

// An empty answer in the script stands for "no answer" (a network failure).
class ScriptedTransport final : public transport::Transport {
 public:
  struct Sent {
    std::string url;
    std::optional<std::string> body;
    std::optional<std::string> bearer;
  };

  void then(std::uint16_t status, std::string body) {
    std::lock_guard lock(mutex_);
    script_.push_back(transport::Response{status, std::move(body)});
  }
  void then_no_answer() {
    std::lock_guard lock(mutex_);
    script_.push_back(std::nullopt);
  }

  qarn_core::Awaitable<qarn_support::Result<transport::Response, transport::NetError>> send(
      transport::Request request) override {
    std::optional<transport::Response> next;
    {
      std::lock_guard lock(mutex_);
      sent_.push_back({request.url, request.body,
                       request.bearer ? std::optional<std::string>(std::string(request.bearer->text())) : std::nullopt});
      if (!script_.empty()) {
        next = script_.front();
        script_.pop_front();
      }
    }
    if (!next) co_return std::unexpected(transport::NetError{"connection refused"});
    co_return *next;
  }

  std::vector<Sent> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  mutable std::mutex mutex_;
  std::deque<std::optional<transport::Response>> script_;
  std::vector<Sent> sent_;
};

// Runs `op` on `context` until it ends and gives its result.
template <class T>
T run_to_end(boost::asio::io_context& context, qarn_core::Awaitable<T> op) {
  auto done = boost::asio::co_spawn(context, std::move(op), boost::asio::use_future);
  qarn_test::run_within(context, "an account operation");
  return done.get();
}

using AccountEnv = qarn_core::testing::EnvGuard;

}  // namespace qarn_account::account_testing
