// Helpers for tests of the pipeline's asynchronous parts: a single-threaded
// context driven by the test, the shared gate a coroutine waits on until the
// test opens it (standing in for an engine request), and a virtual clock.
#pragma once

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "gate.hpp"
#include "qarn_core/pipeline/gpu_wait.hpp"
#include "qarn_core/runtime/runtime.hpp"

namespace qarn_core::pipeline::testing_support {

// Starts `op` on `io`; the returned slot holds its result once it ended.
template <class T>
std::shared_ptr<std::optional<T>> start(boost::asio::io_context& io, Awaitable<T> op) {
  auto out = std::make_shared<std::optional<T>>();
  boost::asio::co_spawn(
      io,
      [](Awaitable<T> op, std::shared_ptr<std::optional<T>> out) -> Awaitable<void> {
        out->emplace(co_await std::move(op));
      }(std::move(op), out),
      [](std::exception_ptr e) {
        if (e) std::rethrow_exception(e);
      });
  return out;
}

// Runs every handler that is ready, as often as the test steps.
inline void drain(boost::asio::io_context& io) {
  io.restart();
  io.poll();
}

// An engine request that ends only when the test opens the gate.
using qarn_test::Gate;

// Time moves only when the code under test sleeps.
class VirtualClock final : public select::Clock {
 public:
  std::chrono::nanoseconds elapsed() const override { return now_; }
  Awaitable<void> sleep(std::chrono::nanoseconds duration) override {
    sleeps.push_back(duration);
    now_ += duration;
    co_return;
  }
  void advance(std::chrono::nanoseconds by) { now_ += by; }

  std::vector<std::chrono::nanoseconds> sleeps;

 private:
  std::chrono::nanoseconds now_{0};
};

// Answers with the scripted statuses in turn, then repeats the last one.
class ScriptedProbe final : public select::GpuProbe {
 public:
  explicit ScriptedProbe(std::vector<gpu_guard::GpuStatus> script) : script_(std::move(script)) {}
  gpu_guard::GpuStatus check() override {
    const auto at = std::min(probes, script_.size() - 1);
    ++probes;
    return script_[at];
  }
  std::size_t probes = 0;

 private:
  std::vector<gpu_guard::GpuStatus> script_;
};

}  // namespace qarn_core::pipeline::testing_support
