// The skill file that teaches Claude Code and Codex how to work with the
// app (SKILL.md in each program's skills folder): the built-in text, whether
// an installed copy is current, writing it whole and removing it. Callers
// hold the process-wide configuration edit lock while they write or remove.
// The API tool loop's system prompt uses the same text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "qarn_agent/install/error.hpp"

namespace qarn_agent::install {

// The name the app renders the skill with.
inline constexpr std::string_view kSkillDisplayName = "Orvek";

enum class SkillState { Missing, Stale, Current };

// The skill text with "{{DISPLAY_NAME}}" replaced by the display name, from
// which line breaks, double quotes and backslashes are removed.
std::string render_skill(std::string_view display_name);

// Missing when the file cannot be read as UTF-8 text.
SkillState skill_state(const std::filesystem::path& path);
// Writes the rendered skill through a temporary file; nothing when the file
// already holds it.
InstallResult<void> write_skill(const std::filesystem::path& path);
// Removes the skill file's folder with everything in it; a missing folder
// is fine.
InstallResult<void> remove_skill_dir(const std::filesystem::path& skill_file);

// ~/.claude/skills/corvane/SKILL.md and ~/.codex/skills/corvane/SKILL.md.
std::filesystem::path claude_skill_path(const std::filesystem::path& home);
std::filesystem::path codex_skill_path(const std::filesystem::path& home);

}  // namespace qarn_agent::install
