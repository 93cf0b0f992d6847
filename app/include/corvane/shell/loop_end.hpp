// Whether a loop spawned on the program's run time has ended, for a stop
// that waits for it a limited time. The loop's completion handler calls
// `end`; the stopping thread calls `wait`.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace corvane {

class LoopEnd {
 public:
  void end() {
    const std::lock_guard lock(mutex_);
    ended_ = true;
    ended_signal_.notify_all();
  }
  // True when the loop ended within `limit`.
  bool wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return ended_signal_.wait_for(lock, limit, [this] { return ended_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_signal_;
  bool ended_ = false;
};

}  // namespace corvane
