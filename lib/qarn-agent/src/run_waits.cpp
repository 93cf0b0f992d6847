#include "run_waits.hpp"

#include <memory>

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace qarn_agent::run_waits {

namespace asio = boost::asio;

asio::awaitable<void> until_cancelled(CancelToken token) {
  if (token.is_cancelled()) co_return;
  auto executor = co_await asio::this_coro::executor;
  auto timer = std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
  // The token may fire on any thread, after the wait is long gone: the timer
  // is touched only on the run's executor, and only while it still exists.
  // Moving its expiry into the past (rather than cancelling) also ends a
  // wait that starts after the token fired.
  std::weak_ptr<asio::steady_timer> weak = timer;
  token.on_cancel([weak, executor] {
    asio::post(executor, [weak] {
      if (auto t = weak.lock()) t->expires_at(asio::steady_timer::time_point::min());
    });
  });
  boost::system::error_code ignored;
  co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

asio::awaitable<void> until(std::chrono::steady_clock::time_point deadline) {
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  boost::system::error_code ignored;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

}  // namespace qarn_agent::run_waits
