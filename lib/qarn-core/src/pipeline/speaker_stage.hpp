// The speaker stage of a job (diarizing the tracks right after transcription,
// identifying the speakers after the transcript is stored), speaker
// re-detection for a ready meeting, and the ready-meeting check. The stage
// fails a job only for want of room on the disk: a track that cannot be
// diarized is left out and an attribution that failed otherwise is logged.
#pragma once

#include <string>
#include <vector>

#include "pipeline/job_env.hpp"
#include "qarn_core/pipeline/speakers.hpp"
#include "qarn_core/repo/meetings.hpp"

namespace qarn_core::pipeline {

// Diarizes each job's track on `engine`; with `use_gpu`, a failed track is
// tried once more on the job's CPU engine. Never fails.
Awaitable<std::vector<TrackDiarization>> diarize(const JobEnv& env, const JobContext& context,
                                                 std::string meeting_id, const std::vector<Job>& jobs,
                                                 EnginePtr engine, bool use_gpu);

// Hands the diarized tracks to speaker attribution. Fails only when it ran
// out of room on the disk.
Awaitable<Result<void>> identify(const JobEnv& env, const JobContext& context,
                                 std::vector<TrackDiarization> diarization, std::string meeting_id,
                                 const std::vector<Job>& jobs);

// The meeting, when its transcript is finished.
Awaitable<Result<repo::Meeting>> ready_meeting(const JobEnv& env, std::string meeting_id);

// Runs the speaker stage again for a ready meeting, as a foreground job.
Awaitable<Result<speakers::Outcome>> redetect_speakers(JobEnvPtr env, std::string meeting_id);

}  // namespace qarn_core::pipeline
