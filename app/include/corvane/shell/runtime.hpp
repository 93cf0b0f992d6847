// The program's asynchronous run time: one multi-threaded Asio context for
// command tasks and services. It starts at first use and runs until the
// process ends. Blocking work (database and file access) goes to the
// process's blocking pool (qarn_support/blocking.hpp). Asio stays out of this
// header; sources that spawn work include it.
#pragma once

namespace boost::asio {
class io_context;
}  // namespace boost::asio

namespace corvane::runtime {

boost::asio::io_context& context();

}  // namespace corvane::runtime
