// Transcription jobs the shell starts on the run time without waiting for
// them: a just-stopped recording handed over by the recorder, a failed meeting
// the person asks to transcribe again, and the start-up resume of meetings
// whose processing the end of the program cut off.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "corvane/recording/recorder.hpp"
#include "qarn_core/pipeline/admission.hpp"

namespace boost::asio {
class io_context;
}  // namespace boost::asio
namespace qarn_core::pipeline {
class Pipeline;
}

namespace corvane::pipeline_jobs {

inline constexpr std::string_view kTarget = "corvane";

// Marks the meeting in progress and processes it on the run time as a
// foreground job, holding `hold` until it ended, then calls what
// `hand_over` gives to call. A failure is only logged.
void spawn_process(std::shared_ptr<qarn_core::pipeline::Pipeline> pipeline, const std::string& meeting_id,
                   qarn_core::pipeline::admission::JobHold hold, boost::asio::io_context& context,
                   recorder::HandOver hand_over = {});

// The recorder's hand-over to processing: counts a job on the admission gate
// (even while an update waits to install, since the recording is already
// made) and marks the meeting in progress, then processes it on the run time.
// A failure is only logged; the meeting carries its own failure sentence.
// `context` is the program's run time (runtime.hpp), which outlives the
// recorder.
recorder::Processor hand_over(std::shared_ptr<qarn_core::pipeline::Pipeline> pipeline,
                              boost::asio::io_context& context);

// Processes the meetings side by side as foreground jobs and logs how
// many were resumed. `hold` is released when the last one ended.
void spawn_resume(std::shared_ptr<qarn_core::pipeline::Pipeline> pipeline, std::vector<std::string> ids,
                  qarn_core::pipeline::admission::JobHold hold, boost::asio::io_context& context);

}  // namespace corvane::pipeline_jobs
