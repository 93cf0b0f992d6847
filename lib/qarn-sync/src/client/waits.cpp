// The cancellation token, the notifier and the steady clock of the client.
#include <map>
#include <mutex>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "client/races.hpp"

namespace qarn_sync::client {

namespace asio = boost::asio;

struct CancelToken::State {
  std::mutex mutex;
  bool cancelled = false;
  std::uint64_t next = 0;
  std::map<std::uint64_t, std::function<void()>> wakers;
};

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

void CancelToken::cancel() const {
  std::map<std::uint64_t, std::function<void()>> wakers;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->cancelled) return;
    state_->cancelled = true;
    wakers.swap(state_->wakers);
  }
  for (auto& [id, wake] : wakers) wake();
}

bool CancelToken::is_cancelled() const {
  std::lock_guard lock(state_->mutex);
  return state_->cancelled;
}

std::uint64_t CancelToken::on_cancel(std::function<void()> wake) const {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->cancelled) {
      const auto id = ++state_->next;
      state_->wakers.emplace(id, std::move(wake));
      return id;
    }
  }
  wake();
  return 0;
}

void CancelToken::forget(std::uint64_t id) const {
  std::lock_guard lock(state_->mutex);
  state_->wakers.erase(id);
}

asio::awaitable<void> until_cancelled(CancelToken token) {
  if (token.is_cancelled()) co_return;
  auto executor = co_await asio::this_coro::executor;
  auto timer = std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
  // The token may fire on any thread: the timer is touched only on the
  // waiter's executor, and only while it still exists. Moving its expiry
  // into the past also ends a wait that had not begun yet.
  std::weak_ptr<asio::steady_timer> weak = timer;
  const auto id = token.on_cancel([weak, executor] {
    asio::post(executor, [weak] {
      if (auto t = weak.lock()) t->expires_at(asio::steady_timer::time_point::min());
    });
  });
  boost::system::error_code ignored;
  co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  token.forget(id);
}

struct Notify::Channel {
  explicit Channel(const asio::any_io_executor& executor) : channel(executor, 1) {}
  asio::experimental::concurrent_channel<void(boost::system::error_code)> channel;
};

Notify::Notify(const asio::any_io_executor& executor) : channel_(std::make_unique<Channel>(executor)) {}
Notify::~Notify() = default;

void Notify::notify_one() { channel_->channel.try_send(boost::system::error_code{}); }

asio::awaitable<void> Notify::wait() {
  (void)co_await channel_->channel.async_receive(asio::as_tuple(asio::use_awaitable));
}

namespace {

class SteadySyncClock final : public SyncClock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  asio::awaitable<void> sleep(std::chrono::milliseconds duration) override {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    boost::system::error_code ignored;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
};

}  // namespace

std::shared_ptr<SyncClock> steady_sync_clock() { return std::make_shared<SteadySyncClock>(); }

}  // namespace qarn_sync::client
