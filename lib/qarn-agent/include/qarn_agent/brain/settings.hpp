// brain.json, the settings of the brain features: where the notes folder
// lives, the user's own summary templates, the default template, the
// context size of a local model and the agents collections had before the
// built-in agent took them. Every change inside the process goes through one
// process-wide lock (`update`, or `lock` with `load_locked` and
// `save_locked`); a damaged file is moved aside and never stops the program.
// All of it is blocking file work.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "qarn_agent/brain/folder_identity.hpp"
#include "qarn_agent/brain/templates.hpp"
#include "qarn_core/library/error.hpp"

namespace qarn_import::json {
class Reader;
}

namespace qarn_agent::brain::settings {

inline constexpr std::string_view kFileName = "brain.json";
inline constexpr std::string_view kLogTarget = "qarn_agent::brain::settings";
inline constexpr std::uint32_t kDefaultLocalContextTokens = 8192;

// Where the notes folder is: nowhere, a folder of its own at `path`, or the
// "Orvek" folder inside the user's vault at `path`. `identity` is that of the
// folder a pass opens by its path (the vault, or the folder that holds a
// folder of its own), noted when the folder is chosen; a file an older build
// wrote has none, and the next pass notes it.
struct FolderSetting {
  enum class Mode { None, Created, Vault };
  Mode mode = Mode::None;
  std::string path;  // a full path; empty for None
  std::optional<FolderIdentity> identity;

  static FolderSetting none() { return {}; }
  static FolderSetting created(std::string path) { return {Mode::Created, std::move(path), std::nullopt}; }
  static FolderSetting vault(std::string path) { return {Mode::Vault, std::move(path), std::nullopt}; }
  friend bool operator==(const FolderSetting&, const FolderSetting&) = default;
};

// The whole file, in the order of its keys.
struct BrainSettings {
  FolderSetting folder;
  std::vector<templates::Template> custom_templates;  // in the order they were added
  std::string default_template = "automatic";
  std::uint32_t local_context_tokens = kDefaultLocalContextTokens;
  // Collection id to the agent it had before the built-in agent took it.
  std::map<std::string, std::optional<std::string>> previous_agents;

  static BrainSettings defaults() { return {}; }
  friend bool operator==(const BrainSettings&, const BrainSettings&) = default;
};

// Holds the process-wide brain.json lock; not re-entrant.
std::unique_lock<std::mutex> lock();

// The settings; the defaults when the file is missing, damaged (it is moved
// aside) or unreadable (logged). Takes the lock.
BrainSettings load(const std::filesystem::path& data_dir);
// The same under a lock the caller holds; an unreadable file is an error.
qarn_core::Result<BrainSettings> load_locked(const std::filesystem::path& data_dir);
// Replaces the file atomically, owner-only; the caller holds the lock.
qarn_core::Result<void> save_locked(const std::filesystem::path& data_dir, const BrainSettings& settings);
// One read, change and save under the lock; the file is saved even when
// `change` changed nothing. Gives the settings as saved.
qarn_core::Result<BrainSettings> update(const std::filesystem::path& data_dir,
                                        const std::function<void(BrainSettings&)>& change);

// The folder the pages go into: a created folder itself, a vault's "Orvek"
// folder; none without a folder.
std::optional<std::filesystem::path> effective_path(const FolderSetting& folder);
// The folder a pass opens by its path, whose identity the setting keeps:
// the vault, or the folder above a created folder; none without a folder.
std::optional<std::filesystem::path> held_path(const FolderSetting& folder);
// "Documents/Orvek Brain" in the home folder (HOME, else USERPROFILE, else
// the current folder).
std::filesystem::path default_brain_path();

// The file's bytes: one JSON value, an object or the array of the fields in
// order. The error is the reader's description.
qarn_support::Result<BrainSettings, std::string> parse(std::string_view bytes);
// The written file: two-space indented, keys in order, no final line break.
std::string to_file_text(const BrainSettings& settings);
// The same forms as a JSON value, for the settings sync.
nlohmann::ordered_json to_value(const BrainSettings& settings);
qarn_support::Result<BrainSettings, std::string> from_value(const nlohmann::ordered_json& value);

// Reads the folder value at the reader: anything that is JSON but not a
// usable folder setting is logged and read as none. An error only for input
// that is not JSON (the reader's error is set too).
qarn_support::Result<FolderSetting, std::string> lenient_folder(qarn_import::json::Reader& reader);

}  // namespace qarn_agent::brain::settings
