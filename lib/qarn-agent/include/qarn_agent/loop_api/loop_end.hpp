// How an API agent's tool-calling loop ended, and what each ending means for
// the run: its status and the line it adds to the run's log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "qarn_agent/loop_api/chat.hpp"
#include "qarn_agent/run_outcome.hpp"

namespace qarn_agent::loop_api {

namespace loop_end {
// The model ended its turn without asking for a tool.
struct Finished {};
// The model stopped without asking for a tool, for another reason.
struct Stopped {
  StopReason reason;
};
// Every model call the run may make was made.
struct OutOfTurns {};
// A model call failed.
struct Failed {
  ChatError error;
};
// The run's token was cancelled while the model was thinking.
struct Cancelled {};
// The run's time limit passed while the model was thinking.
struct TimedOut {};
}  // namespace loop_end

using LoopEnd = std::variant<loop_end::Finished, loop_end::Stopped, loop_end::OutOfTurns, loop_end::Failed,
                             loop_end::Cancelled, loop_end::TimedOut>;

RunStatus end_status(const LoopEnd& end);

// The line the ending adds to the log, none for the endings that speak for
// themselves (finished, cancelled, timed out). `max_turns` is the limit an
// out-of-turns run used up.
std::optional<std::string> end_line(const LoopEnd& end, std::uint64_t max_turns);

}  // namespace qarn_agent::loop_api
