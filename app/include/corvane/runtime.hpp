// The program's asynchronous run time: one multi-threaded Asio context for
// command tasks and services, and one pool for blocking work (database and
// file access). Both start at first use and run until the process ends.
// Asio stays out of this header; sources that spawn work include it.
#pragma once

namespace boost::asio {
class io_context;
class thread_pool;
}  // namespace boost::asio

namespace corvane::runtime {

boost::asio::io_context& context();
boost::asio::thread_pool& blocking_pool();

}  // namespace corvane::runtime
