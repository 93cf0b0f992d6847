// The job runner: the job of one meeting, foreground or background, the body
// every job runs (load the meeting, take its road, record the outcome) and
// the handling of that outcome.
#pragma once

#include <optional>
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
// runs again with a new turn; a meeting deleted while it waits ends the job
// with not found. `end`, when given, is saved by the first run that loads the
// meeting and finds none.
Awaitable<Result<Ran>> process(JobEnvPtr env, std::string meeting_id, bool background,
                               std::optional<RecordedEnd> end = std::nullopt);

// The job body shared by foreground and background jobs; the caller holds the
// turn. A failure that waits for room leaves the meeting's status as it was.
Awaitable<Result<Ran>> run_job(JobEnvPtr env, std::string meeting_id, bool background,
                               std::optional<RecordedEnd> end = std::nullopt);

}  // namespace qarn_core::pipeline
