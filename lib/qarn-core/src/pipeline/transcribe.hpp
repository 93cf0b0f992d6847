// The transcription step of a job: choose the GPU or the CPU engine, make it
// ready, transcribe every track, diarize on the same engine, and run the
// whole step once more on the CPU engine when the GPU engine failed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/job_env.hpp"

namespace qarn_core::pipeline {

Awaitable<Result<Transcribed>> transcribe(const JobEnv& env, const JobContext& context, std::string meeting_id,
                                          const std::vector<Job>& jobs);

// One run of the step on one engine, with the lexicon the job started with.
Awaitable<Result<Transcribed>> transcribe_on(const JobEnv& env, const JobContext& context, std::string meeting_id,
                                             const std::vector<Job>& jobs, LexiconPtr lexicon, bool use_gpu);

// The engine's progress for track `track_index` of `track_count` as the job's.
ProgressSink engine_progress(const JobEnv& env, std::string meeting_id, std::size_t track_index,
                             std::size_t track_count);

}  // namespace qarn_core::pipeline
