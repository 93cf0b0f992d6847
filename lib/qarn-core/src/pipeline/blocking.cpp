#include "qarn_core/pipeline/blocking.hpp"

#include <exception>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <fmt/format.h>

namespace qarn_core::pipeline::detail {
namespace {

boost::asio::thread_pool& pool() {
  // Never destroyed: jobs may still be finishing their last step while the
  // program exits.
  static auto* threads = new boost::asio::thread_pool(std::max(2u, std::min(4u, std::thread::hardware_concurrency())));
  return *threads;
}

std::string describe(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

Awaitable<void> run_on_pool(std::shared_ptr<BlockingTask> task) {
  task->run();
  co_return;
}

}  // namespace

Error task_failed(std::string_view why) { return Error::invalid(fmt::format("a pipeline task failed: {}", why)); }

Awaitable<Result<void>> run_blocking(std::shared_ptr<BlockingTask> task) {
  std::exception_ptr failure;
  // The pool finishes the task while the caller's context may have nothing
  // else to do; keep that context running until the result is back.
  auto keep_running = boost::asio::make_work_guard(co_await boost::asio::this_coro::executor);
  try {
    co_await boost::asio::co_spawn(pool(), run_on_pool(task), boost::asio::use_awaitable);
  } catch (const boost::system::system_error& e) {
    // A job abandoned by its scheduler unwinds as a cancelled operation; that
    // is not a failure of the step.
    if (e.code() == boost::asio::error::operation_aborted) throw;
    failure = std::current_exception();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) co_return fail(task_failed(describe(failure)));
  co_return Result<void>{};
}

}  // namespace qarn_core::pipeline::detail
