// Every database step of the client runs on the blocking-work pool; a step
// that ends without an answer becomes "a sync step stopped unexpectedly".
#pragma once

#include <type_traits>

#include "qarn_support/blocking.hpp"
#include "qarn_sync/client.hpp"

namespace qarn_sync::client {

// `work` returns a Result<T>. Name it before awaiting: g++ 12 destroys a
// temporary inside a co_await expression twice.
template <class F>
qarn_core::Awaitable<std::invoke_result_t<F&>> blocking(F work) {
  auto running = qarn_support::blocking(std::move(work));
  auto done = co_await std::move(running);
  if (!done) co_return std::unexpected(SyncError::protocol(std::string(kStepDied)));
  co_return std::move(*done);
}

}  // namespace qarn_sync::client
