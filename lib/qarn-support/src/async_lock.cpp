#include "qarn_support/async_lock.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace qarn_support {

struct AsyncLock::Slot {
  explicit Slot(const boost::asio::any_io_executor& executor) : channel(executor, 1) {}
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> channel;
};

AsyncLock::AsyncLock(const boost::asio::any_io_executor& executor) : slot_(std::make_unique<Slot>(executor)) {}

AsyncLock::~AsyncLock() = default;

AsyncLock::Held::~Held() {
  if (lock_) lock_->release();
}

boost::asio::awaitable<std::optional<AsyncLock::Held>> AsyncLock::lock() {
  auto [ec] = co_await slot_->channel.async_send(boost::system::error_code{},
                                                 boost::asio::as_tuple(boost::asio::use_awaitable));
  if (ec) co_return std::nullopt;
  co_return Held(this);
}

std::optional<AsyncLock::Held> AsyncLock::try_lock() {
  if (!slot_->channel.try_send(boost::system::error_code{})) return std::nullopt;
  return Held(this);
}

void AsyncLock::release() {
  slot_->channel.try_receive([](boost::system::error_code) {});
}

}  // namespace qarn_support
