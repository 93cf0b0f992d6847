// A meeting's AI brief on the meeting page: the stored brief with what it
// was made with and the built-in agent's latest job for it, and asking the
// built-in agent to write it again with a chosen template.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/bridge/bridge.hpp"
#include "corvane/bridge/helpers.hpp"
#include "qarn_agent/brain/builtin/regenerate.hpp"
#include "qarn_agent/brain/schema.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/repo/agents.hpp"
#include "qarn_core/settings/settings.hpp"

namespace corvane::commands::brain {

// How many characters of a failed run's log tail the page is shown.
inline constexpr std::size_t kJobMessageChars = 400;

enum class BriefJobState { Pending, Running, Failed };

struct BriefJob {
  BriefJobState state = BriefJobState::Pending;
  std::optional<std::string> message;  // the end of a failed run's log
  std::int64_t updated_at = 0;
  friend bool operator==(const BriefJob&, const BriefJob&) = default;
};

struct MeetingBriefView {
  std::string meeting_id;
  std::optional<qarn_agent::brain::schema::Brief> brief;
  std::string template_id;
  std::optional<std::string> model;
  std::optional<std::string> agent_name;
  std::int64_t updated_at = 0;
  std::optional<BriefJob> job;
};

using qarn_agent::brain::builtin::RegenerateOutcome;

// The meeting's brief; none when it has no brief row.
Answered<std::optional<MeetingBriefView>> meeting_brief(const qarn_core::Db& db, std::string_view meeting_id);

// Records the template on the meeting's brief row and files the built-in
// agent's job, after the checks that can be made at once.
Answered<RegenerateOutcome> regenerate(const qarn_core::Db& db, const qarn_core::settings::Settings& settings,
                                       const std::filesystem::path& data_dir, std::string_view meeting_id,
                                       std::string_view template_id);

// The meeting's jobs of the built-in agent, oldest first.
Answered<std::vector<qarn_core::repo::HandoffJob>> orvek_jobs(const qarn_core::Db& db, std::string_view meeting_id);

RegenerateOutcome not_queued(std::string message);

// Keys in order: meetingId, brief, template, model, agentName, updatedAt,
// job (state, message, updatedAt).
std::string to_json(const MeetingBriefView& view);

// "get_meeting_brief" and "regenerate_summary".
std::vector<Command> brief_commands();

}  // namespace corvane::commands::brain
