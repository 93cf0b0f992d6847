// The hosted transport's one-permit semaphore for device repairs: a waiting
// task suspends without holding a thread, and the permit comes back however
// the holder's work ends, an abandoned request included.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/system_executor.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "qarn_sync/cloud/cloud_transport.hpp"

namespace qarn_sync::cloud {

// The permit is the one free place of the channel: taking it sends into the
// channel (waiting while it is full), giving it back receives.
struct CloudTransport::Permit {
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> slot{
      boost::asio::any_io_executor(boost::asio::system_executor()), 1};

  class Held {
   public:
    explicit Held(Permit* permit) : permit_(permit) {}
    Held(Held&& other) noexcept : permit_(std::exchange(other.permit_, nullptr)) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    Held& operator=(Held&&) = delete;
    ~Held() {
      if (permit_ != nullptr) permit_->slot.try_receive([](boost::system::error_code) {});
    }

   private:
    Permit* permit_;
  };

  // None when the wait was cancelled.
  qarn_core::Awaitable<std::optional<Held>> take() {
    auto [error] = co_await slot.async_send(boost::system::error_code{},
                                            boost::asio::as_tuple(boost::asio::use_awaitable));
    if (error) co_return std::nullopt;
    co_return std::optional<Held>(Held(this));
  }
};

}  // namespace qarn_sync::cloud
