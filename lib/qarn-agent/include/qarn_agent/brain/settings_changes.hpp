// The changes the brain commands make to brain.json, one `update` each: the
// file is read, changed and saved under the lock, and saved also when the
// change did nothing. What a change hands back (a refusal, whether anything
// matched) rides beside the saved settings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_agent/brain/settings.hpp"

namespace qarn_agent::brain::settings {

// The template whose id equals the trimmed id, built-ins first, then the
// custom ones; none when no template has it.
std::optional<templates::Template> find_template(const BrainSettings& settings, std::string_view id);

// Saves the folder setting, with the identity of the folder it names as it
// is now (`held_path`) unless the setting brings one.
qarn_core::Result<void> set_folder(const std::filesystem::path& data_dir, FolderSetting folder);

// A collection handed to the built-in agent, with the agent it had.
struct HandedCollection {
  std::string id;
  std::optional<std::string> agent_name;
};

// Stores the context size when given and remembers the former agent of each
// collection handed over, replacing an earlier entry.
qarn_core::Result<void> save_ai_source(const std::filesystem::path& data_dir,
                                       std::optional<std::uint32_t> context_tokens,
                                       const std::vector<HandedCollection>& handed);
// Forgets the former agents of collections given back; unknown ids are
// ignored.
qarn_core::Result<void> forget_previous_agents(const std::filesystem::path& data_dir,
                                               const std::vector<std::string>& collection_ids);

// The template changes on settings in memory, for callers that run them
// inside an `update` of their own and answer from the settings it saved.
// Each gives what the matching routine below gives.
std::optional<std::string> change_saving_template(BrainSettings& settings, const std::optional<std::string>& id,
                                                  std::string_view name, std::string_view instructions);
bool change_deleting_template(BrainSettings& settings, std::string_view id);
bool change_default_template(BrainSettings& settings, std::string_view id);

// Adds a custom template (no id) or renames and rewrites the custom one with
// exactly that id. Gives the refusal sentence, none when saved; on a refusal
// the templates stay as they were.
qarn_core::Result<std::optional<std::string>> save_template_in(const std::filesystem::path& data_dir,
                                                               const std::optional<std::string>& id,
                                                               std::string_view name, std::string_view instructions);

// Removes the custom templates with exactly this id; the default goes back
// to "automatic" when it was one of them. Gives whether any was removed.
qarn_core::Result<bool> delete_template_in(const std::filesystem::path& data_dir, std::string_view id);

// Makes the id the default when `find_template` knows it. Gives whether it
// does.
qarn_core::Result<bool> set_default_template_in(const std::filesystem::path& data_dir, std::string_view id);

}  // namespace qarn_agent::brain::settings
