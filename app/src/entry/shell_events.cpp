// The pipeline's reports passed on to the page, the agents and sync.
#include "corvane/entry/shell_events.hpp"

#include <string>

#include "corvane/commands/agents.hpp"
#include "corvane/commands/sync.hpp"
#include "corvane/shell/events.hpp"
#include "corvane/views/dto.hpp"

namespace corvane::events {

void ShellEvents::progress(std::string_view meeting_id, std::string_view stage, float fraction) {
  emit(app_, kPipelineProgress, dto::to_json(dto::Progress{std::string(meeting_id), std::string(stage), fraction}));
}

void ShellEvents::updated(std::string_view meeting_id) { emit_updated(app_, meeting_id); }

void ShellEvents::finished(std::string_view meeting_id) {
  commands::agents::meeting_ready(app_, meeting_id);
  // Recording transfers wait while transcription runs.
  commands::sync::poke_blobs(app_);
}

}  // namespace corvane::events
