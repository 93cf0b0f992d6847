#include "qarn_mcp/settings/change.hpp"

#include <algorithm>
#include <array>

#include <fmt/core.h>
#include <fmt/ranges.h>

#include "qarn_core/models/choices.hpp"
#include "qarn_core/text/text.hpp"
#include "qarn_mcp/settings/checks.hpp"
#include "settings/refuse.hpp"

namespace qarn_mcp::settings_registry {
namespace {

using qarn_core::models::catalog::Task;
using Outcome = qarn_support::Result<ChangeValue, std::string>;
using nlohmann::json;

constexpr std::size_t kNameChars = 64;
constexpr std::size_t kVocabularyWords = 500;
constexpr std::size_t kWordChars = 64;
constexpr std::size_t kTemplateNameChars = 60;
constexpr std::size_t kInstructionChars = 4000;

constexpr std::string_view kSyncIncludePrefix = "sync.include.";

bool is_one_of(std::span<const std::string_view> accepted, std::string_view text) {
  return std::ranges::find(accepted, text) != accepted.end();
}

// A JSON string, or the refusal that names null apart from other types.
Checked text_rule(const Entry& entry, const json& value) { return string(entry.label, value); }

Outcome theme(const Entry& entry, const json& value) {
  auto id = QARN_TRY(text_rule(entry, value));
  auto found = std::ranges::find(kThemes, id, &ThemeName::id);
  if (found == kThemes.end()) return refuse(one_of(entry.label, entry.allowed.texts));
  std::optional<std::string> variant;
  if (found->variant) variant = std::string(*found->variant);
  return ChangeValue{Appearance{std::string(found->theme), std::move(variant)}, id};
}

Outcome vocabulary(const Entry& entry, const json& value) {
  if (!value.is_array()) return refuse(fmt::format("{} must be a list of words.", entry.label));
  if (value.size() > kVocabularyWords)
    return refuse(fmt::format("{} can have at most {} words.", entry.label, kVocabularyWords));
  if (!std::ranges::all_of(value, [](const json& word) { return word.is_string(); }))
    return refuse(fmt::format("Every word in {} must be text.", entry.label));
  std::vector<std::string> words;
  for (const json& element : value) {
    auto word = QARN_TRY(plain("A word in the vocabulary", element.get_ref<const std::string&>(), kWordChars, false));
    if (std::ranges::find(words, word) == words.end()) words.push_back(std::move(word));
  }
  return ChangeValue{Vocabulary{words}, words};
}

Outcome default_template(const Entry& entry, const json& value) {
  auto id = QARN_TRY(text_rule(entry, value));
  const bool well_formed = !id.empty() && id.size() <= 64 && std::ranges::all_of(id, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
  if (!well_formed)
    return refuse(
        fmt::format("{} must be a template id: up to 64 lowercase letters, digits, - or _.", entry.label));
  return ChangeValue{DefaultTemplate{id}, id};
}

Outcome custom_template(const Entry& entry, const json& value) {
  if (!value.is_object()) return refuse(fmt::format("{} must be an object with name and instructions.", entry.label));
  for (const auto& member : value.items())
    if (member.key() != "id" && member.key() != "name" && member.key() != "instructions")
      return refuse(fmt::format("{} takes only id, name and instructions.", entry.label));

  std::optional<std::string> id;
  if (auto found = value.find("id"); found != value.end() && !found->is_null()) {
    if (!found->is_string()) return refuse("The template id must be text.");
    const auto& text = found->get_ref<const std::string&>();
    if (text.size() < 7 || !text.starts_with("custom-") || !template_id(text))
      return refuse(
          "The id of a custom template starts with custom- and has up to 64 lowercase letters, digits or -. "
          "Built-in templates cannot be changed.");
    id = text;
  }
  auto name_member = value.find("name");
  if (name_member == value.end() || !name_member->is_string()) return refuse("The template needs a name, as text.");
  auto name =
      QARN_TRY(plain("The template name", name_member->get_ref<const std::string&>(), kTemplateNameChars, false));
  auto instructions_member = value.find("instructions");
  if (instructions_member == value.end() || !instructions_member->is_string())
    return refuse("The template needs instructions, as text.");
  auto instructions = QARN_TRY(plain("The template instructions",
                                     instructions_member->get_ref<const std::string&>(), kInstructionChars, true));

  json canonical = {{"id", id ? json(*id) : json(nullptr)}, {"instructions", instructions}, {"name", name}};
  return ChangeValue{CustomTemplate{std::move(name), std::move(instructions), std::move(id)}, std::move(canonical)};
}

Outcome default_collection(const Entry& entry, const json& value) {
  auto text = QARN_TRY(text_rule(entry, value));
  auto name = QARN_TRY(plain(entry.label, text, kNameChars, false));
  return ChangeValue{DefaultCollection{name}, name};
}

Outcome model(const Entry& entry, Task task, const json& value) {
  auto text = QARN_TRY(text_rule(entry, value));
  auto id = QARN_TRY(model_id(entry.label, text));
  if (!qarn_core::models::choices::is_valid(task, id))
    return refuse(fmt::format(
        "{} must be recommended or a model Orvek offers for that task. Settings, Models lists them.", entry.label));
  return ChangeValue{Model{task, id}, id};
}

qarn_support::Result<bool, std::string> on_off(const Entry& entry, const json& value) {
  if (!value.is_boolean()) return refuse(fmt::format("{} must be true or false.", entry.label));
  return value.get<bool>();
}

Outcome assistant_model(const Entry& entry, std::string assistant, const json& value) {
  if (value.is_null()) return ChangeValue{AssistantModel{std::move(assistant), std::nullopt}, nullptr};
  auto text = QARN_TRY(string(entry.label, value));
  auto id = QARN_TRY(model_id(entry.label, text));
  if (qarn_core::ascii_lower(id).find("zever") != std::string::npos)
    return refuse(fmt::format("{} cannot be a Zever model: assistant runs never use one.", entry.label));
  return ChangeValue{AssistantModel{std::move(assistant), id}, id};
}

Outcome assistant_effort(const Entry& entry, std::string assistant, const json& value) {
  if (value.is_null()) return ChangeValue{AssistantEffort{std::move(assistant), std::nullopt}, nullptr};
  auto word = QARN_TRY(string(entry.label, value));
  if (!is_one_of(entry.allowed.texts, word))
    return refuse(fmt::format("{} must be one of: {}, or null.", entry.label, fmt::join(entry.allowed.texts, ", ")));
  return ChangeValue{AssistantEffort{std::move(assistant), word}, word};
}

Outcome collection_assistant(const Entry& entry, std::string collection, const json& value) {
  if (value.is_null()) return ChangeValue{CollectionAssistant{std::move(collection), std::nullopt}, nullptr};
  auto text = QARN_TRY(string(entry.label, value));
  auto name = QARN_TRY(plain(entry.label, text, kNameChars, false));
  return ChangeValue{CollectionAssistant{std::move(collection), name}, name};
}

Outcome recordings_mode(const Entry& entry, const json& value) {
  auto mode = QARN_TRY(string(entry.label, value));
  if (!is_one_of(entry.allowed.texts, mode)) return refuse(one_of(entry.label, entry.allowed.texts));
  return ChangeValue{RecordingsDownload{mode}, mode};
}

Outcome brain_folder(const Entry& entry, const json& value) {
  auto text = QARN_TRY(text_rule(entry, value));
  if (text == "default") return ChangeValue{BrainFolder{BrainFolderMode::Created, std::nullopt}, text};
  if (text == "off") return ChangeValue{BrainFolder{BrainFolderMode::None, std::nullopt}, text};
  auto path = QARN_TRY(folder(entry.label, text));
  return ChangeValue{BrainFolder{BrainFolderMode::Vault, path}, path};
}

Outcome feed_folder(const Entry& entry, const json& value) {
  if (value.is_null()) return ChangeValue{FeedFolder{std::nullopt}, nullptr};
  auto text = QARN_TRY(string(entry.label, value));
  auto path = QARN_TRY(folder(entry.label, text));
  return ChangeValue{FeedFolder{path}, path};
}

// The target as the check of `parse` leaves it: trimmed.
std::string target_of(std::optional<std::string_view> target) { return std::string(target.value_or("")); }

}  // namespace

qarn_support::Result<Parsed, std::string> parse(std::string_view key, std::optional<std::string_view> target,
                                                const nlohmann::json& value) {
  const Entry* found = entry(key);
  if (found == nullptr) return refuse(unknown_key_message(key));
  std::optional<std::string> checked_target;
  switch (found->target) {
    case Target::Assistant:
    case Target::Collection: {
      const bool assistant = found->target == Target::Assistant;
      if (!target)
        return refuse(fmt::format("{} needs target: the name of the {} it is about.", found->label,
                                  assistant ? "assistant" : "collection"));
      checked_target = QARN_TRY(plain(
          assistant ? "The assistant name in target" : "The collection name in target", *target, kNameChars, false));
      break;
    }
    case Target::None:
      if (target)
        return refuse(
            fmt::format("{} is not about one assistant or collection, so leave target out.", found->label));
      break;
  }
  auto changed = QARN_TRY(change_for(*found, checked_target, value));
  return Parsed{std::move(changed.change), found, std::move(changed.value)};
}

qarn_support::Result<ChangeValue, std::string> change_for(const Entry& entry, std::optional<std::string_view> target,
                                                          const nlohmann::json& value) {
  const std::string_view key = entry.key;
  if (key == "appearance.theme") return theme(entry, value);
  if (key == "transcription.vocabulary") return vocabulary(entry, value);
  if (key == "summaries.default_template") return default_template(entry, value);
  if (key == "summaries.template") return custom_template(entry, value);
  if (key == "meetings.default_collection") return default_collection(entry, value);
  if (key == "models.transcription") return model(entry, Task::Transcription, value);
  if (key == "models.dictation") return model(entry, Task::Dictation, value);
  if (key == "models.summaries") return model(entry, Task::Summaries, value);
  if (key.starts_with(kSyncIncludePrefix)) {
    const bool on = QARN_TRY(on_off(entry, value));
    return ChangeValue{SyncInclude{std::string(key.substr(kSyncIncludePrefix.size())), on}, on};
  }
  if (key == "assistant.workdir") {
    auto text = QARN_TRY(text_rule(entry, value));
    auto path = QARN_TRY(folder(entry.label, text));
    return ChangeValue{AssistantWorkdir{target_of(target), path}, path};
  }
  if (key == "assistant.model") return assistant_model(entry, target_of(target), value);
  if (key == "assistant.effort") return assistant_effort(entry, target_of(target), value);
  if (key == "collection.assistant") return collection_assistant(entry, target_of(target), value);
  if (key == "sync.recordings_mode") return recordings_mode(entry, value);
  if (key == "sync.connect_folder") {
    auto text = QARN_TRY(text_rule(entry, value));
    auto path = QARN_TRY(folder(entry.label, text));
    return ChangeValue{ConnectFolder{path}, path};
  }
  if (key == "sync.disconnect") {
    if (!value.is_boolean() || !value.get<bool>())
      return refuse(fmt::format("{} takes only the value true.", entry.label));
    return ChangeValue{Disconnect{}, true};
  }
  if (key == "brain.folder") return brain_folder(entry, value);
  if (key == "restricted_mode" || key == "start_at_login" || key == "updates.auto_install") {
    const bool on = QARN_TRY(on_off(entry, value));
    if (key == "restricted_mode") return ChangeValue{RestrictedMode{on}, on};
    if (key == "start_at_login") return ChangeValue{StartAtLogin{on}, on};
    return ChangeValue{AutoInstall{on}, on};
  }
  if (key == "updates.feed_folder") return feed_folder(entry, value);
  return refuse(unknown_key_message(key));
}

SettingClass class_of(const Entry& entry, const Change& change) {
  if (const auto* replaced = std::get_if<CustomTemplate>(&change); replaced && replaced->id)
    return SettingClass::AskFirst;
  if (const auto* include = std::get_if<SyncInclude>(&change);
      include && !include->on && entry.key.starts_with(kSyncIncludePrefix))
    return SettingClass::Free;
  return entry.setting_class;
}

}  // namespace qarn_mcp::settings_registry
