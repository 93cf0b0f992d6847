// The start-up re-queue: meetings whose recording or processing was cut off
// by the end of the program are found at start-up and processed again, one
// after the other, as foreground jobs.
#pragma once

#include <string>
#include <vector>

#include "pipeline/job_env.hpp"

namespace qarn_core::pipeline {

// Meetings cut off by the end of the program whose folder is here, oldest
// first, each marked waiting. Blocking.
Result<std::vector<std::string>> pending(const JobEnv& env);

// Processes the ids one after the other as foreground jobs.
Awaitable<std::vector<std::string>> resume(JobEnvPtr env, std::vector<std::string> ids);

}  // namespace qarn_core::pipeline
