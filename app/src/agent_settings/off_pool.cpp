// Work of a page command that must not wait on the blocking pool: it runs on a thread of its own, and the command
// resumes on its executor afterwards.
#include "agent_settings/off_pool.hpp"

#include <system_error>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "corvane/agent_settings/queue.hpp"
#include "qarn_log/log.hpp"
#include "qarn_log/panic.hpp"

namespace corvane::agent_settings {
namespace {

namespace asio = boost::asio;

constexpr std::string_view kAnswerThread = "qarn-setting-answer";

// The waiting caller: resumed once, on its own executor.
template <class Handler, class Home>
struct OffPoolCaller {
  Handler handler;
  Home home;
};

void run_guarded(OffPoolWork& job) {
  try {
    job.reply = job.work();
  } catch (...) {
    qarn_log::error(commands::kTarget, "a command task failed: {}", qarn_log::current_exception_message());
    job.reply = std::unexpected(std::string(commands::kSomethingWentWrong));
  }
}

template <class Token>
auto async_off_pool(std::shared_ptr<OffPoolWork> job, Token&& token) {
  return asio::async_initiate<Token, void()>(
      [](auto handler, std::shared_ptr<OffPoolWork> job) {
        auto home = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
        auto caller = std::make_shared<OffPoolCaller<decltype(handler), decltype(home)>>(
            OffPoolCaller<decltype(handler), decltype(home)>{std::move(handler), std::move(home)});
        auto resume = [caller] { asio::post(caller->home, [caller] { std::move(caller->handler)(); }); };
        try {
          qarn_log::spawn_named(std::string(kAnswerThread), [job, resume] {
            run_guarded(*job);
            resume();
          }).detach();
        } catch (const std::system_error& e) {
          qarn_log::error(kTarget, "cannot start a thread for a setting request: {}", e.what());
          job->reply = std::unexpected(std::string(commands::kSomethingWentWrong));
          resume();
        }
      },
      token, std::move(job));
}

}  // namespace

qarn_core::Awaitable<void> run_off_pool(std::shared_ptr<OffPoolWork> job) {
  co_await async_off_pool(std::move(job), asio::use_awaitable);
}

}  // namespace corvane::agent_settings
