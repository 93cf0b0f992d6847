#include "qarn_support/blocking.hpp"

#include <exception>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace qarn_support {
namespace {

namespace asio = boost::asio;

// Enough threads that a long step (a mix, a decode) of the pipeline does not
// hold up the short database steps of the commands waiting beside it.
constexpr std::size_t kBlockingThreads = 8;

std::optional<std::string> run_guarded(detail::BlockingTask& task) {
  try {
    task.run();
    return std::nullopt;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

// Runs the task on the pool and completes on the caller's own executor, whose
// context is kept running meanwhile: it may have nothing else to do until the
// result is back. The work cannot be stopped half-way, so the operation takes
// no cancellation: a caller who gives up meanwhile is stopped at its next
// await instead. (Starting the work with co_spawn would hand the caller's
// cancellation to the pool, whose thread then ends the program with it.)
template <class Token>
auto async_run_on_pool(std::shared_ptr<detail::BlockingTask> task, Token&& token) {
  return asio::async_initiate<Token, void(std::optional<std::string>)>(
      [](auto handler, std::shared_ptr<detail::BlockingTask> task) {
        auto home = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
        asio::post(blocking_pool(), [handler = std::move(handler), home, task = std::move(task)]() mutable {
          auto thrown = run_guarded(*task);
          asio::post(home, [handler = std::move(handler), thrown = std::move(thrown)]() mutable {
            std::move(handler)(std::move(thrown));
          });
        });
      },
      token, std::move(task));
}

// As async_run_on_pool, but a cancellation of the caller is passed on to
// the work, which stops soon; the caller still gets exactly one completion.
template <class Token>
auto async_run_stoppable(std::shared_ptr<StoppableWork> work, Token&& token) {
  return asio::async_initiate<Token, void(std::optional<std::string>)>(
      [](auto handler, std::shared_ptr<StoppableWork> work) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        if (slot.is_connected()) slot.assign([work](asio::cancellation_type) { work->stop(); });
        auto home = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
        asio::post(blocking_pool(), [handler = std::move(handler), home, work = std::move(work)]() mutable {
          std::optional<std::string> thrown;
          try {
            work->run();
          } catch (const std::exception& e) {
            thrown = e.what();
          } catch (...) {
            thrown = "unknown exception";
          }
          asio::post(home, [handler = std::move(handler), thrown = std::move(thrown)]() mutable {
            asio::get_associated_cancellation_slot(handler).clear();
            std::move(handler)(std::move(thrown));
          });
        });
      },
      token, std::move(work));
}

}  // namespace

Awaitable<std::optional<std::string>> run_stoppable(std::shared_ptr<StoppableWork> work) {
  co_return co_await async_run_stoppable(std::move(work), asio::use_awaitable);
}

boost::asio::thread_pool& blocking_pool() {
  static auto* pool = new boost::asio::thread_pool(kBlockingThreads);
  return *pool;
}

namespace detail {

Awaitable<std::optional<std::string>> run_blocking(std::shared_ptr<BlockingTask> task) {
  co_return co_await async_run_on_pool(std::move(task), asio::use_awaitable);
}

}  // namespace detail
}  // namespace qarn_support
