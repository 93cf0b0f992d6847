// The database steps at the end of a job's road: the meeting's end time when
// the recorder left it unset, the transcript replaced in one transaction with
// the engine label recorded after it, and the meeting marked ready with its
// hand-off finish time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/job_env.hpp"
#include "qarn_core/repo/meetings.hpp"

namespace qarn_core::pipeline {

// Sets the meeting's end when the recorder left it unset.
Awaitable<Result<void>> record_end(const JobEnv& env, const repo::Meeting& meeting,
                                   std::optional<std::int64_t> duration_ms);
Awaitable<Result<void>> store(const JobEnv& env, std::string meeting_id, std::vector<TrackWords> words,
                              std::string engine_label);
Awaitable<Result<void>> finish(const JobEnv& env, std::string meeting_id);

}  // namespace qarn_core::pipeline
