// Scripted capture sources and a simulated clock, so the writer threads can be
// driven through exact timelines without devices or real waiting.
//
// `SimClock` moves only when every participant (each live `ScriptedFactory`,
// that is each writer) is blocked on it; it then jumps to the earliest time
// one of them waits for. Scheduled actions (a stop, a pause) run when time
// reaches them, before any writer wakes at that time. Each run is therefore
// the same whatever the thread scheduling.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "qarn_audio/source.hpp"

namespace qarn_audio::testing {

class SimClock final : public source::Clock {
 public:
  std::uint64_t now_ms() const override { return now_us() / 1000; }
  std::uint64_t now_us() const override {
    std::lock_guard lock(mutex_);
    return now_us_;
  }
  void sleep_ms(std::uint64_t ms) const override { wait_until_ms(now_ms() + ms); }

  // Blocks a participant until the clock reads at least `t` ms. A waiter is
  // released only by an advance, never by an action moving the time, so
  // actions at time t run before the writers that wait for t.
  void wait_until_ms(std::uint64_t t) const {
    std::unique_lock lock(mutex_);
    std::uint64_t deadline = t * 1000;
    if (now_us_ >= deadline) return;
    Waiter me{deadline, next_ticket_++};
    waiters_.insert(me);
    advance_if_idle(lock);
    cv_.wait(lock, [&] { return !waiters_.contains(me); });
  }

  // Runs `action` when the clock reaches `t` ms.
  void at(std::uint64_t t, std::function<void()> action) {
    std::lock_guard lock(mutex_);
    actions_.emplace(t * 1000, std::move(action));
  }

  // For the test thread, which does not take part: waits until time `t` has
  // come or every writer has ended.
  void wait_for(std::uint64_t t) const {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return now_us_ >= t * 1000 || participants_ == 0; });
  }

  void join() const {
    std::lock_guard lock(mutex_);
    ++participants_;
  }
  void leave() const {
    std::unique_lock lock(mutex_);
    --participants_;
    cv_.notify_all();
    advance_if_idle(lock);
  }

 private:
  void advance_if_idle(std::unique_lock<std::mutex>& lock) const {
    if (advancing_) return;
    advancing_ = true;
    while (participants_ > 0 && waiters_.size() == participants_) {
      std::uint64_t next = waiters_.begin()->first;
      if (!actions_.empty() && actions_.begin()->first <= next) {
        auto node = actions_.extract(actions_.begin());
        now_us_ = std::max(now_us_, node.key());
        cv_.notify_all();
        lock.unlock();
        node.mapped()();
        lock.lock();
        continue;
      }
      now_us_ = std::max(now_us_, next);
      waiters_.erase(waiters_.begin(), waiters_.lower_bound(Waiter{now_us_ + 1, 0}));
      cv_.notify_all();
    }
    advancing_ = false;
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  mutable std::uint64_t now_us_ = 0;
  mutable std::size_t participants_ = 0;
  using Waiter = std::pair<std::uint64_t, std::uint64_t>;  // deadline, ticket
  mutable std::set<Waiter> waiters_;
  mutable std::uint64_t next_ticket_ = 0;
  mutable bool advancing_ = false;
  mutable std::multimap<std::uint64_t, std::function<void()>> actions_;
};

// One answer of a scripted source and the clock time it is given at.
struct Step {
  std::uint64_t when_ms;
  source::Next answer;
};

// A chunk of `ms` milliseconds stamped `at_ms`, delivered once captured.
inline Step chunk(std::uint64_t at_ms, std::uint64_t ms, std::uint32_t rate = 16000, std::uint16_t channels = 1,
                  float value = 0.5f) {
  std::size_t frames = ms * rate / 1000;
  source::Chunk c{std::vector<float>(frames * channels, value), at_ms, rate, channels};
  return {at_ms + ms, std::move(c)};
}

// Back-to-back chunks of 10 ms covering [from_ms, to_ms).
inline std::vector<Step> chunks(std::uint64_t from_ms, std::uint64_t to_ms, std::uint32_t rate = 16000,
                                std::uint16_t channels = 1, float value = 0.5f) {
  std::vector<Step> steps;
  for (std::uint64_t t = from_ms; t < to_ms; t += 10) steps.push_back(chunk(t, 10, rate, channels, value));
  return steps;
}

inline std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Gives its steps in order, then answers Silent every 100 ms like a live
// source that hears nothing.
class ScriptedSource final : public source::FrameSource {
 public:
  ScriptedSource(const SimClock& clock, std::vector<Step> steps) : clock_(clock), steps_(std::move(steps)) {}
  source::Next next() override {
    if (at_ < steps_.size()) {
      const Step& step = steps_[at_++];
      clock_.wait_until_ms(step.when_ms);
      return step.answer;
    }
    std::uint64_t t = clock_.now_ms() + 100;
    clock_.wait_until_ms(t);
    return source::Silent{t};
  }

 private:
  const SimClock& clock_;
  std::vector<Step> steps_;
  std::size_t at_ = 0;
};

// Each open takes the next script; an empty optional is a failed open, as is
// every open after the last script. A factory is a participant of the clock
// for as long as it lives, which is as long as its writer runs.
class ScriptedFactory final : public source::SourceFactory {
 public:
  ScriptedFactory(const SimClock& clock, std::vector<std::optional<std::vector<Step>>> opens)
      : clock_(clock), opens_(std::move(opens)) {
    clock_.join();
  }
  ~ScriptedFactory() override { clock_.leave(); }

  Result<std::unique_ptr<source::FrameSource>> open() override {
    if (at_ >= opens_.size() || !opens_[at_]) {
      ++at_;
      return std::unexpected(Error::device("no such device"));
    }
    return std::make_unique<ScriptedSource>(clock_, *opens_[at_++]);
  }

 private:
  const SimClock& clock_;
  std::vector<std::optional<std::vector<Step>>> opens_;
  std::size_t at_ = 0;
};

inline std::unique_ptr<ScriptedFactory> scripted(const SimClock& clock,
                                                 std::vector<std::optional<std::vector<Step>>> opens) {
  return std::make_unique<ScriptedFactory>(clock, std::move(opens));
}

}  // namespace qarn_audio::testing
