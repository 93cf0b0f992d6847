#include "qarn_agent/brain/settings_changes.hpp"

#include <algorithm>


namespace qarn_agent::brain::settings {
namespace {

using templates::Template;

constexpr std::string_view kTemplateGone = "That template no longer exists.";

}  // namespace

std::optional<Template> find_template(const BrainSettings& settings, std::string_view id) {
  return templates::find(id, settings.custom_templates);
}

qarn_core::Result<void> set_folder(const std::filesystem::path& data_dir, FolderSetting folder) {
  // The folder as it is when chosen is the one every pass must find there.
  if (const auto held = held_path(folder); held && !folder.identity) folder.identity = identity_of(*held);
  QARN_CHECK(update(data_dir, [&](BrainSettings& s) { s.folder = std::move(folder); }));
  return {};
}

qarn_core::Result<void> save_ai_source(const std::filesystem::path& data_dir,
                                       std::optional<std::uint32_t> context_tokens,
                                       const std::vector<HandedCollection>& handed) {
  QARN_CHECK(update(data_dir, [&](BrainSettings& s) {
    if (context_tokens) s.local_context_tokens = *context_tokens;
    for (const auto& collection : handed) s.previous_agents[collection.id] = collection.agent_name;
  }));
  return {};
}

qarn_core::Result<void> forget_previous_agents(const std::filesystem::path& data_dir,
                                               const std::vector<std::string>& collection_ids) {
  QARN_CHECK(update(data_dir, [&](BrainSettings& s) {
    for (const auto& id : collection_ids) s.previous_agents.erase(id);
  }));
  return {};
}

std::optional<std::string> change_saving_template(BrainSettings& s, const std::optional<std::string>& id,
                                                  std::string_view name, std::string_view instructions) {
  if (!id) {
    auto taken = templates::builtin();
    taken.insert(taken.end(), s.custom_templates.begin(), s.custom_templates.end());
    auto made = templates::new_custom(name, instructions, taken);
    if (!made) return std::string(templates::message(made.error()));
    s.custom_templates.push_back(std::move(*made));
    return std::nullopt;
  }
  auto checked = templates::new_custom(name, instructions, {});
  if (!checked) return std::string(templates::message(checked.error()));
  auto found = std::ranges::find(s.custom_templates, *id, &Template::id);
  if (found == s.custom_templates.end()) return std::string(kTemplateGone);
  found->name = std::move(checked->name);
  found->instructions = std::move(checked->instructions);
  return std::nullopt;
}

bool change_deleting_template(BrainSettings& s, std::string_view id) {
  const bool removed = std::erase_if(s.custom_templates, [&](const Template& t) { return t.id == id; }) > 0;
  if (removed && s.default_template == id) s.default_template = "automatic";
  return removed;
}

bool change_default_template(BrainSettings& s, std::string_view id) {
  const bool exists = find_template(s, id).has_value();
  if (exists) s.default_template = std::string(id);
  return exists;
}

qarn_core::Result<std::optional<std::string>> save_template_in(const std::filesystem::path& data_dir,
                                                               const std::optional<std::string>& id,
                                                               std::string_view name, std::string_view instructions) {
  std::optional<std::string> refusal;
  QARN_CHECK(update(data_dir, [&](BrainSettings& s) { refusal = change_saving_template(s, id, name, instructions); }));
  return refusal;
}

qarn_core::Result<bool> delete_template_in(const std::filesystem::path& data_dir, std::string_view id) {
  bool removed = false;
  QARN_CHECK(update(data_dir, [&](BrainSettings& s) { removed = change_deleting_template(s, id); }));
  return removed;
}

qarn_core::Result<bool> set_default_template_in(const std::filesystem::path& data_dir, std::string_view id) {
  bool exists = false;
  QARN_CHECK(update(data_dir, [&](BrainSettings& s) { exists = change_default_template(s, id); }));
  return exists;
}

}  // namespace qarn_agent::brain::settings
