// What the sync client waits with: a cancellation token that stops a whole
// run of sync, a notifier that keeps one poke for the next wait, and the
// clock that times back-offs and rests (tests give one of their own). Asio
// stays out of this header but for the coroutine type.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace qarn_sync::client {

// Copies share one state; cancelling is for good and may come from any
// thread.
class CancelToken {
 public:
  CancelToken();
  void cancel() const;
  bool is_cancelled() const;

  // Calls `wake` once (on the cancelling thread) when the token is
  // cancelled, at once when it already is; the id forgets it again.
  std::uint64_t on_cancel(std::function<void()> wake) const;
  void forget(std::uint64_t id) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Ends when the token is cancelled, or when the caller gives up.
boost::asio::awaitable<void> until_cancelled(CancelToken token);

// A poke that finds nobody waiting is kept, and ends the next wait at once;
// more pokes meanwhile are the same one.
class Notify {
 public:
  explicit Notify(const boost::asio::any_io_executor& executor);
  ~Notify();
  void notify_one();
  // Ends when poked; a wait whose caller gives up leaves the kept poke.
  boost::asio::awaitable<void> wait();

 private:
  struct Channel;
  std::unique_ptr<Channel> channel_;
};

class SyncClock {
 public:
  virtual ~SyncClock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  // Ends after `duration`, or at once when the caller gives up.
  virtual boost::asio::awaitable<void> sleep(std::chrono::milliseconds duration) = 0;
};

// The real clock over Asio's steady timer.
std::shared_ptr<SyncClock> steady_sync_clock();

}  // namespace qarn_sync::client
