// A wait that ends only when the test opens it: stands in for a slow engine
// request, so a test can hold a job at an await point and cancel it there.
// Abandoning the wait throws as a cancelled Asio operation does.
#pragma once

#include <chrono>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace qarn_test {

class Gate {
 public:
  explicit Gate(boost::asio::io_context& io) : timer_(io, std::chrono::steady_clock::time_point::max()) {}

  // Gives 7 once the gate is open, a value a test can tell from a default.
  boost::asio::awaitable<int> wait() {
    ++waiting_;
    boost::system::error_code ec;
    co_await timer_.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    --waiting_;
    if (!open_) throw boost::system::system_error(boost::asio::error::operation_aborted);
    co_return 7;
  }
  void open() {
    open_ = true;
    timer_.cancel();
  }
  int waiting() const { return waiting_; }

 private:
  boost::asio::steady_timer timer_;
  bool open_ = false;
  int waiting_ = 0;
};

}  // namespace qarn_test
