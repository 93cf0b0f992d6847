// A change notice that coroutines can wait on: every `notify` moves a
// generation number and wakes the coroutines waiting for a generation other
// than the one they saw. The state the notice is about lives with its owner;
// owners change that state first and notify after, so a waiter that read the
// state and then the generation never misses a change.
//
// Waits are abandoned through Asio's cancellation slots: a cancelled wait
// completes with operation_aborted and leaves nothing behind.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

#include "qarn_core/runtime/runtime.hpp"

namespace qarn_core::pipeline::detail {

class Signal : public std::enable_shared_from_this<Signal> {
 public:
  static std::shared_ptr<Signal> create() { return std::shared_ptr<Signal>(new Signal()); }

  std::uint64_t generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
  }

  void notify() {
    std::map<std::uint64_t, Waiter> woken;
    {
      std::lock_guard lock(mutex_);
      ++generation_;
      woken.swap(waiters_);
    }
    for (auto& [id, waiter] : woken) complete(std::move(waiter), {});
  }

  // Ends when the generation differs from `seen`, at once when it already
  // does. Throws operation_aborted when the wait is cancelled.
  Awaitable<void> changed_since(std::uint64_t seen);

 private:
  struct Waiter {
    boost::asio::any_io_executor executor;
    std::function<void(boost::system::error_code)> resume;
  };

  Signal() = default;

  static void complete(Waiter waiter, boost::system::error_code ec) {
    boost::asio::post(waiter.executor, [resume = std::move(waiter.resume), ec]() { resume(ec); });
  }

  void cancel(std::uint64_t id) {
    Waiter waiter;
    {
      std::lock_guard lock(mutex_);
      auto found = waiters_.find(id);
      if (found == waiters_.end()) return;
      waiter = std::move(found->second);
      waiters_.erase(found);
    }
    complete(std::move(waiter), boost::asio::error::operation_aborted);
  }

  template <class Handler>
  void start_wait(std::uint64_t seen, Handler handler) {
    // Tracked: the waiter's context keeps running while it waits for a
    // notice that may come from another thread.
    auto executor = boost::asio::any_io_executor(boost::asio::prefer(
        boost::asio::get_associated_executor(handler), boost::asio::execution::outstanding_work.tracked));
    auto slot = boost::asio::get_associated_cancellation_slot(handler);
    // std::function needs a copyable target; the handler is move-only.
    auto shared = std::make_shared<Handler>(std::move(handler));
    Waiter waiter{executor, [shared](boost::system::error_code ec) { std::move(*shared)(ec); }};
    std::unique_lock lock(mutex_);
    if (generation_ != seen) {
      lock.unlock();
      complete(std::move(waiter), {});
      return;
    }
    const std::uint64_t id = next_id_++;
    // Assigned under the lock so that a cancellation from another thread
    // finds the waiter registered.
    if (slot.is_connected()) {
      slot.assign([self = shared_from_this(), id](boost::asio::cancellation_type) { self->cancel(id); });
    }
    waiters_.emplace(id, std::move(waiter));
  }

  mutable std::mutex mutex_;
  std::uint64_t generation_ = 0;
  std::uint64_t next_id_ = 0;
  std::map<std::uint64_t, Waiter> waiters_;
};

inline Awaitable<void> Signal::changed_since(std::uint64_t seen) {
  auto self = shared_from_this();
  // Named, not a temporary of the co_await expression: g++ 12 destroys
  // closure temporaries of such expressions twice.
  auto initiate = [self, seen](auto handler) { self->start_wait(seen, std::move(handler)); };
  co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(boost::system::error_code)>(
      initiate, boost::asio::use_awaitable);
}

}  // namespace qarn_core::pipeline::detail
