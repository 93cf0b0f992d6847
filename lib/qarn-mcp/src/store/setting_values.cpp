#include "qarn_mcp/store/setting_values.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "store/json_members.hpp"

namespace qarn_mcp::store {
namespace {

using nlohmann::json;

template <class Records>
auto* named(const Records& records, std::string_view name, auto member) {
  auto found = std::ranges::find(records, name, member);
  return found == records.end() ? nullptr : &*found;
}

}  // namespace

json TemplateValue::pinned() const { return {{"id", id}, {"instructions", instructions}, {"name", name}}; }

json serialize(const TemplateValue& record) { return {{"id", record.id}, {"name", record.name}}; }

const TemplateValue* SettingValues::custom_template(std::string_view id) const {
  return named(templates, id, &TemplateValue::id);
}

const AssistantValue* SettingValues::assistant(std::string_view name) const {
  return named(assistants, name, &AssistantValue::name);
}

const CollectionValue* SettingValues::collection(std::string_view name) const {
  return named(collections, name, &CollectionValue::name);
}

std::optional<json> SettingValues::current(const settings_registry::Entry& entry,
                                           std::optional<std::string_view> target) const {
  const std::string_view key = entry.key;
  if (key == "appearance.theme") return json(theme);
  if (key == "transcription.vocabulary") return json(lexicon);
  if (key == "summaries.default_template") return json(default_template);
  if (key == "summaries.template") {
    if (!target) return json(nullptr);
    const auto* found = custom_template(*target);
    return found ? std::optional<json>(found->pinned()) : std::nullopt;
  }
  if (key == "meetings.default_collection") return json(default_collection);
  if (key == "models.transcription") return json(models.transcription);
  if (key == "models.dictation") return json(models.dictation);
  if (key == "models.summaries") return json(models.summaries);
  if (key == "sync.include.voiceprints") return json(include_voiceprints);
  if (key == "sync.include.settings") return json(include_settings);
  if (key == "sync.include.history") return json(include_history);
  if (key == "sync.include.recordings") return json(include_recordings);
  if (key == "assistant.workdir" || key == "assistant.model" || key == "assistant.effort") {
    const auto* found = target ? assistant(*target) : nullptr;
    if (found == nullptr) return std::nullopt;
    if (key == "assistant.workdir") return json(found->workdir);
    return key == "assistant.model" ? or_null(found->model) : or_null(found->effort);
  }
  if (key == "collection.assistant") {
    const auto* found = target ? collection(*target) : nullptr;
    if (found == nullptr) return std::nullopt;
    return or_null(found->assistant);
  }
  if (key == "sync.recordings_mode") return json(recordings_mode);
  if (key == "sync.connect_folder") return or_null(sync_method);
  if (key == "sync.disconnect") return json(!sync_method.has_value());
  if (key == "brain.folder") return json(brain_folder);
  if (key == "restricted_mode") return json(restricted);
  if (key == "start_at_login") return json(start_at_login);
  if (key == "updates.auto_install") return json(auto_update);
  if (key == "updates.feed_folder") return or_null(update_feed_dir);
  return std::nullopt;
}

}  // namespace qarn_mcp::store
