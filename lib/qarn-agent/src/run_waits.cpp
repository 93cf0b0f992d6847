#include "run_waits.hpp"

#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace qarn_agent::run_waits {

namespace asio = boost::asio;

namespace {

// Where the token's callback wakes the wait, for as long as the wait lasts.
// A token may outlive the wait and the context it ran on; the executor (a
// strand, inside a race) must not live on in it, or its end would reach
// into a context already gone.
struct Waker {
  std::mutex mutex;
  std::optional<asio::any_io_executor> executor;
  std::weak_ptr<asio::steady_timer> timer;

  void wake() {
    std::lock_guard lock(mutex);
    if (!executor) return;
    asio::post(*executor, [weak = timer] {
      if (auto t = weak.lock()) t->expires_at(asio::steady_timer::time_point::min());
    });
  }
  void forget() {
    std::lock_guard lock(mutex);
    executor.reset();
  }
};

struct ForgetOnExit {
  std::shared_ptr<Waker> waker;
  ~ForgetOnExit() { waker->forget(); }
};

}  // namespace

asio::awaitable<void> until_cancelled(CancelToken token) {
  if (token.is_cancelled()) co_return;
  auto executor = co_await asio::this_coro::executor;
  auto timer = std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
  // The token may fire on any thread, after the wait is long gone: the timer
  // is touched only on the run's executor, and only while it still exists.
  // Moving its expiry into the past (rather than cancelling) also ends a
  // wait that starts after the token fired.
  auto waker = std::make_shared<Waker>();
  waker->executor = executor;
  waker->timer = timer;
  const ForgetOnExit forget{waker};
  token.on_cancel([waker] { waker->wake(); });
  boost::system::error_code ignored;
  co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

asio::awaitable<void> until(std::chrono::steady_clock::time_point deadline) {
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  boost::system::error_code ignored;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

}  // namespace qarn_agent::run_waits
