// The summary templates as the settings page and the setting-request handler
// change them: the user's own templates and the default one, kept in
// brain.json. Each change is one `update` of the brain settings, under its
// one lock, so a change from the page and one an agent asked for get the
// same checks and the same sentences.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/bridge/bridge.hpp"
#include "corvane/bridge/helpers.hpp"
#include "corvane/commands/brain.hpp"
#include "qarn_agent/brain/settings_changes.hpp"

namespace corvane::commands::brain {

inline constexpr std::string_view kTemplatesNotSaved = "The templates could not be saved.";
inline constexpr std::string_view kTemplateGone = "That template no longer exists.";
inline constexpr std::string_view kBuiltinNotChanged =
    "Built-in templates cannot be changed. Save a copy under a new name.";
inline constexpr std::string_view kBuiltinNotDeleted = "Built-in templates cannot be deleted.";

using Templates = std::vector<qarn_agent::brain::templates::Template>;

// The template with the trimmed id, built-ins first; none when none has it.
using qarn_agent::brain::settings::find_template;

// The eleven built-ins, then the custom templates in stored order.
Templates all_templates(const qarn_agent::brain::settings::BrainSettings& settings);

// Adds a custom template (no id) or changes the custom one with the id;
// gives the list as saved.
Answered<Templates> save_template_in(const std::filesystem::path& data_dir, const TemplateInput& input);
// Removes the custom template; the default falls back to "automatic" when
// it was that one.
Answered<Templates> delete_template_in(const std::filesystem::path& data_dir, std::string_view id);
// The default template's id, "automatic" when the stored one names none.
std::string default_template_in(const std::filesystem::path& data_dir);
// Makes the template the default; gives the default as saved.
Answered<std::string> set_default_template_in(const std::filesystem::path& data_dir, std::string_view id);

// brain.json could not be read or written during a change: logged.
std::string brain_save_error(const qarn_core::Error& error);

// "list_templates", "save_template", "delete_template",
// "get_default_template" and "set_default_template".
std::vector<Command> template_commands();

}  // namespace corvane::commands::brain
