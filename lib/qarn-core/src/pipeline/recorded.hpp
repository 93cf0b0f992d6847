// The road of a meeting recorded on this computer: the recorder's two WAV
// tracks become FLAC tracks, a mix and a bleed-masked microphone file; the
// tracks are transcribed, cleaned of echoes and dictated stretches, stored,
// attributed and finished; only then does each WAV go, once its FLAC is
// proven complete and on disk.
#pragma once

#include "pipeline/job_env.hpp"
#include "qarn_core/repo/meetings.hpp"

namespace qarn_core::pipeline {

Awaitable<Result<void>> run_recorded(const JobEnv& env, const JobContext& context, repo::Meeting meeting);

}  // namespace qarn_core::pipeline
