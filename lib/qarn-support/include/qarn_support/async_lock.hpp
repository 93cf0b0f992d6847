// A lock for coroutines with one holder at a time: waiters are served in
// arrival order, none of them blocks a thread, and a waiter whose caller
// gives up (cancels) stops waiting at once. The engine client guards its
// child with one; the app's lazily started engine guards its start-up.
//
// Asio stays out of this header but for the coroutine type: the slot behind
// the lock is defined in async_lock.cpp.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>

namespace qarn_support {

class AsyncLock {
 public:
  // Holding one is holding the lock; it is released when the last move of
  // it is destroyed.
  class Held {
   public:
    Held(Held&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
    Held& operator=(Held&&) = delete;
    ~Held();

   private:
    friend class AsyncLock;
    explicit Held(AsyncLock* lock) : lock_(lock) {}
    AsyncLock* lock_;
  };

  // The waiting happens on `executor`.
  explicit AsyncLock(const boost::asio::any_io_executor& executor);
  ~AsyncLock();
  AsyncLock(const AsyncLock&) = delete;
  AsyncLock& operator=(const AsyncLock&) = delete;

  // Waits for the lock; none when the caller gave up while waiting.
  boost::asio::awaitable<std::optional<Held>> lock();
  // Takes the lock when it is free; none when another holds it.
  std::optional<Held> try_lock();

 private:
  void release();

  // A channel of one place: sending fills the place (and waits while it is
  // full), receiving empties it.
  struct Slot;
  std::unique_ptr<Slot> slot_;
};

}  // namespace qarn_support
