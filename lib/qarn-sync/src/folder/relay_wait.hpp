// Runs one folder request on the blocking pool and waits for it until a
// deadline; a request the caller gave up on still runs to its end.
#pragma once
#include <chrono>
#include <functional>
#include <optional>
#include "qarn_core/runtime/runtime.hpp"
#include "qarn_sync/transport.hpp"

namespace qarn_sync::folder {

struct JobOutcome {
  enum class Kind { Done, NoResult, TimedOut };
  Kind kind = Kind::NoResult;
  std::optional<Result<Response>> result;
};

// No deadline waits for the job however long it takes.
qarn_core::Awaitable<JobOutcome> run_with_deadline(std::function<Result<Response>()> job,
                                                   std::optional<std::chrono::steady_clock::time_point> deadline);

}  // namespace qarn_sync::folder
