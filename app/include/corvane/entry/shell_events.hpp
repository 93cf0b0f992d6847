// What the transcription pipeline reports, as the program passes it on: the
// progress and changes of a meeting go to the page; a meeting that is ready
// is handed to its agent and wakes the recording transfers. The back-end
// start gives it to the shared state's pipeline. It lives with program entry
// because a finished meeting reaches the agent and sync modules, which stand
// above the shell's events.
#pragma once

#include <string_view>

#include "corvane/shell/app.hpp"
#include "qarn_core/pipeline/job.hpp"

namespace corvane::events {

class ShellEvents final : public qarn_core::pipeline::PipelineEvents {
 public:
  explicit ShellEvents(App& app) : app_(app) {}

  void progress(std::string_view meeting_id, std::string_view stage, float fraction) override;
  void updated(std::string_view meeting_id) override;
  // A meeting's job ended and the meeting is ready: its hand-off is filed.
  // The recordings upload it also wakes is not part of this build yet.
  void finished(std::string_view meeting_id) override;

 private:
  App& app_;
};

}  // namespace corvane::events
