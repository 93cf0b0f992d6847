// Repairs of a finished meeting's speakers from the page:
// "redetect_speakers" diarizes the meeting's tracks and runs the whole
// speaker stage again (the pipeline's foreground job) and reports what came
// out; "merge_speakers" carries out "Same person as". Every core error of the
// two becomes one sentence for the user through `speakers_error`; the core's
// own text stays in the log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/bridge/bridge.hpp"
#include "corvane/bridge/helpers.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_core/pipeline/pipeline.hpp"

namespace corvane::state {
struct AppState;
}

namespace corvane::commands::speakers {

inline constexpr std::string_view kArea = "speakers";

inline constexpr std::string_view kNotDetected = qarn_core::pipeline::kNothingDiarized;
inline constexpr std::string_view kGone = "That meeting or speaker no longer exists.";
inline constexpr std::string_view kVoicesLocked = "The saved voices could not be unlocked on this computer.";
inline constexpr std::string_view kNotMade = "That change could not be made.";

// The answer of "redetect_speakers": {"speakers", "folded", "droppedEcho"}.
struct RedetectView {
  std::uint64_t speakers = 0;
  std::uint64_t folded = 0;
  std::uint64_t dropped_echo = 0;
  friend bool operator==(const RedetectView&, const RedetectView&) = default;
};
std::string to_json(const RedetectView& view);

// Logs the error's kind ("speakers: <kind word>") and gives the sentence the
// page shows: a refusal the core worded for the user passes unchanged, any
// other error gets the fixed sentence of its kind.
std::string speakers_error(const qarn_core::Error& error);

// Checks the arguments, then merges in one transaction. Blocking.
Answered<void> merge(const qarn_core::Db& db, std::string_view meeting_id, std::string_view keep_key,
                     std::string_view drop_key);

// Detects the meeting's speakers again on the state's pipeline; the state
// must outlive the wait.
qarn_core::Awaitable<Answered<RedetectView>> redetect_speakers(const state::AppState& state,
                                                               std::string meeting_id);

std::vector<Command> commands();

}  // namespace corvane::commands::speakers
