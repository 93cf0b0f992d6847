#include "folder/relay_wait.hpp"

#include <memory>
#include <mutex>
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include "qarn_support/blocking.hpp"

namespace qarn_sync::folder {
namespace {

namespace asio = boost::asio;
using Handler = asio::any_completion_handler<void(JobOutcome)>;

// The job and the timer race for the caller's one completion. The timer
// lives and dies on the caller's executor; a job that lost the race touches
// nothing of the caller's, whose context may be gone by then.
struct DeadlineRace {
  explicit DeadlineRace(asio::any_io_executor home_in)
      : home(std::move(home_in)),
        keep_running(asio::prefer(home, asio::execution::outstanding_work.tracked)),
        timer(std::make_unique<asio::steady_timer>(home)) {}

  // Whether this outcome is the one the caller gets.
  bool finish(JobOutcome outcome) {
    std::optional<Handler> taken;
    asio::any_io_executor released;
    {
      std::lock_guard lock(mutex);
      if (!handler) return false;
      taken.swap(handler);
      released = std::move(keep_running);
      keep_running = asio::any_io_executor();
    }
    asio::post(home, [h = std::move(*taken), outcome = std::move(outcome)]() mutable { std::move(h)(std::move(outcome)); });
    return true;
  }

  std::mutex mutex;
  std::optional<Handler> handler;
  asio::any_io_executor home;
  // The caller's context keeps running until the caller is answered.
  asio::any_io_executor keep_running;
  std::unique_ptr<asio::steady_timer> timer;
};

JobOutcome run_guarded(const std::function<Result<Response>()>& job) {
  try {
    return {JobOutcome::Kind::Done, job()};
  } catch (...) {
    return {JobOutcome::Kind::NoResult, std::nullopt};
  }
}

template <class Token>
auto async_with_deadline(std::function<Result<Response>()> job,
                         std::optional<std::chrono::steady_clock::time_point> deadline, Token&& token) {
  return asio::async_initiate<Token, void(JobOutcome)>(
      [](auto handler, std::function<Result<Response>()> job,
         std::optional<std::chrono::steady_clock::time_point> deadline) {
        asio::any_io_executor home = asio::get_associated_executor(handler);
        auto race = std::make_shared<DeadlineRace>(home);
        race->handler.emplace(std::move(handler));
        if (deadline) {
          race->timer->expires_at(*deadline);
          race->timer->async_wait([race](const boost::system::error_code& error) {
            if (!error) race->finish({JobOutcome::Kind::TimedOut, std::nullopt});
            std::lock_guard lock(race->mutex);
            race->timer.reset();
          });
        }
        const bool timed = deadline.has_value();
        asio::post(qarn_support::blocking_pool(), [race, timed, job = std::move(job)] {
          if (!race->finish(run_guarded(job)) || !timed) return;
          // The caller waits on its timer still, so its context is there.
          asio::post(race->home, [race] {
            std::lock_guard lock(race->mutex);
            if (race->timer) race->timer->cancel();
          });
        });
      },
      token, std::move(job), deadline);
}

}  // namespace

qarn_core::Awaitable<JobOutcome> run_with_deadline(std::function<Result<Response>()> job,
                                                   std::optional<std::chrono::steady_clock::time_point> deadline) {
  co_return co_await async_with_deadline(std::move(job), deadline, asio::use_awaitable);
}

}  // namespace qarn_sync::folder
