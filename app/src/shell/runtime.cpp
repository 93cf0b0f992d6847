// The program's asynchronous run time: one multi-threaded Asio context for command tasks and services.
#include "corvane/shell/runtime.hpp"

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <thread>

#include "qarn_log/panic.hpp"

namespace corvane::runtime {
namespace {

unsigned runtime_threads() { return std::clamp(std::thread::hardware_concurrency(), 2u, 4u); }

struct Runtime {
  boost::asio::io_context context;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keep{context.get_executor()};

  Runtime() {
    for (unsigned i = 0; i < runtime_threads(); ++i) {
      // A handler that throws ends only its own turn: the thread logs it and
      // goes back to running the context.
      qarn_log::spawn_named("qarn-runtime", [this] {
        while (!context.stopped()) {
          if (qarn_log::catch_panic("qarn-runtime", [this] { context.run(); })) break;
        }
      }).detach();
    }
  }
};

// Never destroyed: detached threads run it until the process ends.
Runtime& instance() {
  static Runtime* runtime = new Runtime();
  return *runtime;
}

}  // namespace

boost::asio::io_context& context() { return instance().context; }

}  // namespace corvane::runtime
