// The current values of the settings an agent may see, read in one go from
// the settings files and library tables that hold them. The agent store
// builds the snapshot; the settings tools and the desktop program's
// setting-request handler ask it for one entry's value with `current`, which
// reads nothing else.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "qarn_mcp/settings/registry.hpp"

namespace qarn_mcp::store {

// One of the person's custom summary templates.
struct TemplateValue {
  std::string id;
  std::string name;
  std::string instructions;

  // The whole template: id, instructions and name.
  nlohmann::json pinned() const;
};

// Only id and name: how the settings list shows a template.
nlohmann::json serialize(const TemplateValue& record);

// An assistant profile as agents see it.
struct AssistantValue {
  std::string name;
  // Bytes that are not valid text are replaced.
  std::string workdir;
  std::optional<std::string> model;
  std::optional<std::string> effort;
};

struct CollectionValue {
  std::string name;
  std::optional<std::string> assistant;  // the collection's agent name
};

struct ModelValues {
  std::string transcription;
  std::string dictation;
  std::string summaries;
};

struct SettingValues {
  // A theme id of the registry: the variant when it has one, else the theme.
  std::string theme;
  std::vector<std::string> lexicon;
  std::string default_collection;
  std::string default_template = "automatic";
  std::vector<TemplateValue> templates;
  std::string brain_folder = "off";  // "off", "default" or a folder
  ModelValues models;
  std::string recordings_mode = "off";
  std::vector<AssistantValue> assistants;
  std::vector<CollectionValue> collections;
  std::optional<std::string> update_feed_dir;
  // None while sync is not connected.
  std::optional<std::string> sync_method;
  bool include_voiceprints = true;
  bool include_settings = true;
  bool include_history = true;
  bool include_recordings = false;
  // Restricted mode; also on when settings.json could not be read.
  bool restricted = true;
  bool settings_read = false;
  bool auto_update = false;
  bool start_at_login = false;

  // The entry's current value, or none when there is none to show (an entry
  // about an assistant or a collection without a target, or one naming
  // nothing).
  std::optional<nlohmann::json> current(const settings_registry::Entry& entry,
                                        std::optional<std::string_view> target) const;

  const TemplateValue* custom_template(std::string_view id) const;
  const AssistantValue* assistant(std::string_view name) const;
  const CollectionValue* collection(std::string_view name) const;
};

}  // namespace qarn_mcp::store
