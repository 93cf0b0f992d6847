// Blocking work of a command (database, files) runs on the process's blocking
// pool and is awaited; the command task itself never blocks the run time.
#pragma once

#include <expected>
#include <string>
#include <type_traits>
#include <utility>

#include "corvane/bridge/bridge.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/blocking.hpp"
#include "qarn_support/result.hpp"

namespace corvane::commands {

// Runs `work` (returning a result whose error is a user sentence) on the blocking pool
// and gives its result. Callers name the work before the co_await
// (`auto work = ...; co_await blocking(std::move(work))`): g++ 12 destroys a
// temporary inside a co_await expression twice. When the work throws, the
// failure is logged and the command gets the generic sentence instead.
template <class F>
auto blocking(F work) -> qarn_core::Awaitable<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  auto ran = co_await qarn_support::blocking(std::move(work));
  if (ran) co_return std::move(*ran);
  qarn_log::error(kTarget, "a command task failed: {}", ran.error().what);
  co_return R(std::unexpected(std::string(kSomethingWentWrong)));
}

}  // namespace corvane::commands
