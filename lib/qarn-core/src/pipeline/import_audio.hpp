// The import road: the job of a meeting whose audio was imported. The file
// the import commands placed in the meeting folder (named by the meeting's
// mixed track row) is decoded to a temporary 16 kHz WAV, kept as
// "mixed.flac", also named "mix.flac" (the combined audio every meeting has),
// and its one track is transcribed, stored, speaker-attributed and finished.
// The source file is only read, and stays: it is the recording as it came.
#pragma once

#include "pipeline/job_env.hpp"
#include "qarn_core/repo/meetings.hpp"

namespace qarn_core::pipeline {

Awaitable<Result<void>> run_import(const JobEnv& env, const JobContext& context, repo::Meeting meeting);

}  // namespace qarn_core::pipeline
