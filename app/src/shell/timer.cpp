#include "corvane/shell/timer.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>

#include "qarn_log/log.hpp"
#include "qarn_log/panic.hpp"

namespace corvane {
namespace {

constexpr std::string_view kTarget = "corvane::timer";

}  // namespace

// Kept by the thread too, so that a timer destroyed on its own thread (its
// owner's last reference dropped by the work it ran) leaves the thread
// something to read as it ends.
struct Timer::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  std::multimap<Clock::time_point, std::function<void()>> waiting;
  bool ended = false;
};

Timer::Timer(std::string thread_name) : thread_name_(std::move(thread_name)), shared_(std::make_shared<Shared>()) {}

Timer::~Timer() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->ended = true;
    shared_->waiting.clear();
  }
  shared_->changed.notify_all();
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
  else thread_.join();
}

bool Timer::at(Clock::time_point when, std::function<void()> work) {
  std::lock_guard lock(shared_->mutex);
  if (shared_->ended) return false;
  if (!thread_.joinable()) {
    try {
      thread_ = qarn_log::spawn_named(thread_name_, [shared = shared_] {
        std::unique_lock lock(shared->mutex);
        while (!shared->ended) {
          if (shared->waiting.empty()) {
            shared->changed.wait(lock);
            continue;
          }
          auto first = shared->waiting.begin();
          if (Clock::now() < first->first) {
            // A copy: the wait lets go of the lock, and the moment's entry
            // may be erased (the timer ending clears them) before it wakes.
            const Clock::time_point until = first->first;
            shared->changed.wait_until(lock, until);
            continue;
          }
          auto work = std::move(first->second);
          shared->waiting.erase(first);
          // Run outside the lock, so that the work may set the next moment;
          // the owner's destructor waits for it through the join.
          lock.unlock();
          work();
          lock.lock();
        }
      });
    } catch (const std::system_error& error) {
      qarn_log::warn(kTarget, "{}: cannot start: {}", thread_name_, error.what());
      return false;
    }
  }
  shared_->waiting.emplace(when, std::move(work));
  shared_->changed.notify_all();
  return true;
}

}  // namespace corvane
