// Waits that an in-process run races against its own work (a chat call), so
// that whichever of the work, the run's cancellation token and its time
// limit comes first decides how the run ends. Both end early, without an
// error, when the race drops them.
#pragma once

#include <chrono>

#include <boost/asio/awaitable.hpp>

#include "qarn_agent/runner.hpp"

namespace qarn_agent::run_waits {

// Completes once `token` is cancelled; at once when it already is.
boost::asio::awaitable<void> until_cancelled(CancelToken token);

// Completes at `deadline`; at once when it has passed.
boost::asio::awaitable<void> until(std::chrono::steady_clock::time_point deadline);

}  // namespace qarn_agent::run_waits
