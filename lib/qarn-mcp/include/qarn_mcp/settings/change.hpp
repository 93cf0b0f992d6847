// A requested setting change, checked: `parse` turns a key, an optional
// target and a JSON value into the typed change the desktop program applies,
// with the value's canonical form, or into one refusal sentence. The settings
// tool runs it to refuse a bad request at once, the store again before it
// writes the request, and the desktop program once more before it applies a
// stored one, so it reads nothing but its arguments and the registry.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "qarn_core/models/catalog.hpp"
#include "qarn_mcp/settings/registry.hpp"
#include "qarn_support/result.hpp"

namespace qarn_mcp::settings_registry {

struct Appearance {
  std::string theme;  // system, light or dark
  std::optional<std::string> variant;
  friend bool operator==(const Appearance&, const Appearance&) = default;
};
struct Vocabulary {
  std::vector<std::string> words;
  friend bool operator==(const Vocabulary&, const Vocabulary&) = default;
};
struct DefaultTemplate {
  std::string id;
  friend bool operator==(const DefaultTemplate&, const DefaultTemplate&) = default;
};
struct CustomTemplate {
  std::string name;
  std::string instructions;
  // The custom template it replaces; none adds a new one.
  std::optional<std::string> id;
  friend bool operator==(const CustomTemplate&, const CustomTemplate&) = default;
};
struct DefaultCollection {
  std::string name;
  friend bool operator==(const DefaultCollection&, const DefaultCollection&) = default;
};
struct Model {
  qarn_core::models::catalog::Task task = qarn_core::models::catalog::Task::Transcription;
  std::string id;
  friend bool operator==(const Model&, const Model&) = default;
};
struct SyncInclude {
  std::string what;  // voiceprints, settings, history or recordings
  bool on = false;
  friend bool operator==(const SyncInclude&, const SyncInclude&) = default;
};
struct AssistantWorkdir {
  std::string assistant;
  std::string folder;
  friend bool operator==(const AssistantWorkdir&, const AssistantWorkdir&) = default;
};
struct AssistantModel {
  std::string assistant;
  std::optional<std::string> model;  // none: the program's default
  friend bool operator==(const AssistantModel&, const AssistantModel&) = default;
};
struct AssistantEffort {
  std::string assistant;
  std::optional<std::string> effort;
  friend bool operator==(const AssistantEffort&, const AssistantEffort&) = default;
};
struct CollectionAssistant {
  std::string collection;
  std::optional<std::string> assistant;  // none: no assistant
  friend bool operator==(const CollectionAssistant&, const CollectionAssistant&) = default;
};
struct RecordingsDownload {
  std::string mode;  // off, on_demand or auto
  friend bool operator==(const RecordingsDownload&, const RecordingsDownload&) = default;
};
struct ConnectFolder {
  std::string folder;
  friend bool operator==(const ConnectFolder&, const ConnectFolder&) = default;
};
struct Disconnect {
  friend bool operator==(const Disconnect&, const Disconnect&) = default;
};
enum class BrainFolderMode { None, Created, Vault };
struct BrainFolder {
  BrainFolderMode mode = BrainFolderMode::None;
  std::optional<std::string> folder;  // Vault only
  friend bool operator==(const BrainFolder&, const BrainFolder&) = default;
};
struct RestrictedMode {
  bool on = false;
  friend bool operator==(const RestrictedMode&, const RestrictedMode&) = default;
};
struct StartAtLogin {
  bool on = false;
  friend bool operator==(const StartAtLogin&, const StartAtLogin&) = default;
};
struct AutoInstall {
  bool on = false;
  friend bool operator==(const AutoInstall&, const AutoInstall&) = default;
};
struct FeedFolder {
  std::optional<std::string> folder;  // none: the default folder
  friend bool operator==(const FeedFolder&, const FeedFolder&) = default;
};

using Change = std::variant<Appearance, Vocabulary, DefaultTemplate, CustomTemplate, DefaultCollection, Model,
                            SyncInclude, AssistantWorkdir, AssistantModel, AssistantEffort, CollectionAssistant,
                            RecordingsDownload, ConnectFolder, Disconnect, BrainFolder, RestrictedMode, StartAtLogin,
                            AutoInstall, FeedFolder>;

// A change with the value as it is stored with the request and shown back.
struct ChangeValue {
  Change change;
  nlohmann::json value;
};

struct Parsed {
  Change change;
  const Entry* entry = nullptr;
  nlohmann::json value;
};

// Looks the key up, checks the target (an entry about an assistant or a
// collection needs one, every other entry refuses one) and the value. The
// first failing rule gives the refusal.
qarn_support::Result<Parsed, std::string> parse(std::string_view key, std::optional<std::string_view> target,
                                                const nlohmann::json& value);

// The value rules of one entry; `target` has been checked by `parse`.
qarn_support::Result<ChangeValue, std::string> change_for(const Entry& entry, std::optional<std::string_view> target,
                                                          const nlohmann::json& value);

// Whether this change waits for the person: replacing a custom template asks
// first and turning a sync switch off does not, whatever the entry says.
SettingClass class_of(const Entry& entry, const Change& change);

}  // namespace qarn_mcp::settings_registry
