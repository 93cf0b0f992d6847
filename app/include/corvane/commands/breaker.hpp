// The front end's side of the child-process breaker: the trip callback that
// tells the page, and the commands behind Try again and the notice the page
// shows while a kind of child is not started.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "corvane/bridge/bridge.hpp"
#include "corvane/shell/app.hpp"
#include "qarn_engine_proto/breaker.hpp"

namespace corvane::commands::breaker {

inline constexpr std::string_view kTarget = "corvane::commands::breaker";
inline constexpr std::string_view kTrippedEvent = "breaker://tripped";

// The payload of "breaker://tripped".
struct BreakerTripped {
  std::string message;
};
std::string to_json(const BreakerTripped& payload);

// Installed on the shared breaker at start: logs the trip and tells the page.
void tripped(App& app, qarn_engine_proto::ChildKind kind);

// `reset_breaker`: Try again. Closes every kind and clears the notice; null.
Reply reset_breaker(Call& call);
// `breaker_notice`: the user text while any kind is open, else null.
Reply breaker_notice(Call& call);

// This module's entries for the command table: the two commands above.
std::vector<Command> commands();

}  // namespace corvane::commands::breaker
