// The job runner: the job of one meeting, foreground or background, the body
// every job runs (load the meeting, take its road, record the outcome) and
// the handling of that outcome.
#pragma once

#include <string>
#include <string_view>

#include "pipeline/job_env.hpp"

namespace qarn_core::pipeline {

// The message a user sees for a job that failed with `error`.
std::string user_message(const Error& error);

// Settles the meeting's waiting mark for a job's outcome: a job that gave way
// stays waiting, every other outcome removes the mark. Gives `outcome` back.
Result<Ran> job_ended(std::string_view meeting_id, Result<Ran> outcome);

// Lets the GPU engine's worker go; a failure is only logged ("cannot release
// the GPU engine: {}").
Awaitable<void> release_gpu_engine(EnginePtr engine);

// The job of one meeting: registration, admission, a turn, then the job body.
// A background job waits until no foreground job is announced and gives way
// to one until it commits. A body that ran out of room lets go of the turn,
// marks the meeting as waiting for room until the room check finds some, and
// runs again with a new turn.
Awaitable<Result<Ran>> process(JobEnvPtr env, std::string meeting_id, bool background);

// The job body shared by foreground and background jobs; the caller holds the
// turn. A failure that waits for room leaves the meeting's status as it was.
Awaitable<Result<Ran>> run_job(JobEnvPtr env, std::string meeting_id, bool background);

}  // namespace qarn_core::pipeline
