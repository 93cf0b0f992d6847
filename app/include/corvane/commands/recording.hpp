// The page's recording commands: start, stop and the current status, each
// running its body on the blocking pool against the one recorder.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/bridge/bridge.hpp"
#include "corvane/recording/recorder.hpp"

namespace corvane::commands::recording {

inline constexpr std::string_view kTarget = "corvane::commands::recording";
inline constexpr auto kStopWait = std::chrono::seconds(60);

// A source text the page sent; anything else, or none, is unknown.
recorder::Source source_from(const std::optional<std::string>& text);

// The meeting id as a JSON string, or the refusal sentence.
Reply start(recorder::Recorder& rec, const std::optional<std::string>& source);
// Null, or the stop's error sentence; waits for a stop in flight.
Reply stop(recorder::Recorder& rec, std::chrono::milliseconds wait = kStopWait);
Reply status(recorder::Recorder& rec);

// This module's entries for the command table: `start_recording` (with an
// optional `source`), `stop_recording` and `recording_status`.
std::vector<Command> commands();

}  // namespace corvane::commands::recording
