// The start-up re-queue: meetings whose recording or processing was cut off
// by the end of the program are found at start-up and processed again, side
// by side, as foreground jobs.
#pragma once

#include <string>
#include <vector>

#include "pipeline/job_env.hpp"

namespace qarn_core::pipeline {

// Meetings cut off by the end of the program whose folder is here, oldest
// first, each marked waiting. Blocking.
Result<std::vector<std::string>> pending(const JobEnv& env);

// Processes the ids side by side as foreground jobs, which take their turns
// one at a time; ends when the last of them ended.
Awaitable<std::vector<std::string>> resume(JobEnvPtr env, std::vector<std::string> ids);

}  // namespace qarn_core::pipeline
