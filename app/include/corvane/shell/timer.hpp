// Work to run once at a later moment, on one thread of the timer's own that
// its owner ends: destroying the timer cancels what still waits and waits
// for a call under way, so nothing it runs outlives what owns it. The
// thread starts with the first call of `at`.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace corvane {

class Timer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Timer(std::string thread_name);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Runs `work` on the timer's thread at `when` (at once when it has
  // passed), unless the timer is destroyed first. False (and logged) when
  // the thread could not be started: `work` then never runs.
  bool at(Clock::time_point when, std::function<void()> work);

 private:
  struct Shared;
  std::string thread_name_;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace corvane
