// Blocking work of a command (database, files) runs on the blocking pool and
// is awaited; the command task itself never blocks the run time. Included by
// command sources only: it pulls in Asio.
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include "corvane/commands/bridge.hpp"
#include "corvane/runtime.hpp"
#include "qarn_log/log.hpp"
#include "qarn_log/panic.hpp"

namespace corvane::commands {

namespace detail {
template <class F>
auto run_work(F work) -> qarn_core::Awaitable<std::invoke_result_t<F&>> {
  co_return work();
}
}  // namespace detail

// Runs `work` (returning std::expected<T, std::string>) on the blocking pool
// and gives its result. Callers name the work before the co_await
// (`auto work = ...; co_await blocking(std::move(work))`): g++ 12 destroys a
// temporary inside a co_await expression twice. When the work throws, the failure is logged and the
// command gets the generic sentence instead.
template <class F>
auto blocking(F work) -> qarn_core::Awaitable<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  std::string failure;
  try {
    co_return co_await boost::asio::co_spawn(runtime::blocking_pool().get_executor(),
                                             detail::run_work(std::move(work)), boost::asio::use_awaitable);
  } catch (...) {
    failure = qarn_log::current_exception_message();
  }
  qarn_log::error(kTarget, "a command task failed: {}", failure);
  co_return R(std::unexpected(std::string(kSomethingWentWrong)));
}

}  // namespace corvane::commands
