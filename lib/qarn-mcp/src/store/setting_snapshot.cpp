// The settings snapshot: every agent-visible setting read afresh from
// settings.json, brain.json, detect.json, models.json and the library's
// sync state and collections. The MCP process never writes these; the
// desktop program replaces each file by renaming, so a read sees the old
// file or the new one, never half of either.
#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "qarn_core/library/atomic_file.hpp"
#include "qarn_core/models/choices.hpp"
#include "qarn_core/settings/settings.hpp"
#include "qarn_core/text/unicode.hpp"
#include "qarn_mcp/store/store.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_mcp::store {
namespace {

using nlohmann::json;
namespace settings = qarn_core::settings;

constexpr std::string_view kBrainFile = "brain.json";
constexpr std::string_view kDetectFile = "detect.json";
// The theme variants that stand for a theme id of their own.
constexpr std::array<std::string_view, 5> kThemeVariants = {"paper", "midnight", "slate", "bright", "contrast"};

struct ReadSettings {
  settings::Settings settings;
  bool read = false;
};

// A missing or unreadable settings file gives first-run settings with
// Restricted mode on: what an agent may do is judged as strictly as possible.
ReadSettings read_settings(const std::filesystem::path& data_dir) {
  const auto path = data_dir / settings::kSettingsFile;
  std::error_code error;
  if (std::filesystem::is_regular_file(path, error)) {
    auto loaded = settings::Settings::load_or_first_run(path, "", settings::DeviceClass::Other);
    if (loaded) return {std::move(*loaded), true};
  }
  return {settings::Settings::after_unreadable_file("", settings::DeviceClass::Other), false};
}

// The file's JSON; none when it is missing or not valid JSON.
std::optional<json> read_json(const std::filesystem::path& data_dir, std::string_view name) {
  auto text = qarn_core::read_file(data_dir / name);
  if (!text) return std::nullopt;
  auto parsed = json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

const json* member(const std::optional<json>& object, std::string_view name) {
  if (!object || !object->is_object()) return nullptr;
  auto found = object->find(name);
  return found == object->end() ? nullptr : &*found;
}

const json* member(const json* object, std::string_view name) {
  if (object == nullptr || !object->is_object()) return nullptr;
  auto found = object->find(name);
  return found == object->end() ? nullptr : &*found;
}

std::optional<std::string> string_member(const json* object, std::string_view name) {
  const json* found = member(object, name);
  if (found == nullptr || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::vector<TemplateValue> custom_templates(const std::optional<json>& brain) {
  std::vector<TemplateValue> templates;
  const json* list = member(brain, "customTemplates");
  if (list == nullptr || !list->is_array()) return templates;
  for (const json& element : *list) {
    auto id = string_member(&element, "id");
    auto name = string_member(&element, "name");
    if (!id || !name) continue;
    // An older build, or the settings sync, may have kept a template's text
    // raw: an agent sees it as the app shows it.
    templates.push_back({std::move(*id), qarn_core::clean_line(*name),
                         qarn_core::clean_lines(string_member(&element, "instructions").value_or(""))});
  }
  return templates;
}

// "off", "default" (a folder the app makes) or the vault's path.
std::string brain_folder(const std::optional<json>& brain) {
  const json* folder = member(brain, "folder");
  const auto mode = string_member(folder, "mode");
  if (mode == "vault") {
    if (auto path = string_member(folder, "path")) return *path;
  }
  if (mode == "created") return "default";
  return "off";
}

std::string theme_id(const settings::Settings& read) {
  if (read.theme_variant && std::ranges::find(kThemeVariants, *read.theme_variant) != kThemeVariants.end())
    return *read.theme_variant;
  return std::string(settings::to_text(read.theme));
}

struct SyncRows {
  std::map<std::string, std::optional<std::string>> state;
  std::vector<CollectionValue> collections;
};

// On when the row is missing, null or "1".
bool included(const SyncRows& rows, const std::string& key) {
  auto found = rows.state.find(key);
  return found == rows.state.end() || !found->second || *found->second == "1";
}

}  // namespace

Result<SettingValues> CoreStore::setting_values() const {
  auto [read, settings_read] = read_settings(data_dir_);
  const auto brain = read_json(data_dir_, kBrainFile);
  const auto detect = read_json(data_dir_, kDetectFile);
  const auto choices = qarn_core::models::choices::load(data_dir_);

  auto rows = QARN_TRY(db_->with_conn([](qarn_core::Conn& conn) -> qarn_core::Result<SyncRows> {
    SyncRows rows;
    QARN_CHECK(conn.each(
        "SELECT key, value FROM sync_state WHERE key IN ('enabled', 'method', 'recordings_mode', "
        "'select:voiceprints', 'select:settings', 'select:history', 'select:recordings')",
        {}, [&](const qarn_core::Row& row) { rows.state[row.text(0)] = row.opt_text(1); }));
    auto collections = QARN_TRY(conn.query_all(
        "SELECT name, agent_name FROM collections ORDER BY created_at, color_idx, id", {},
        [](const qarn_core::Row& row) { return CollectionValue{row.text(0), row.opt_text(1)}; }));
    rows.collections = std::move(collections);
    return rows;
  }));

  SettingValues values;
  values.theme = theme_id(read);
  values.lexicon = read.lexicon;
  values.default_collection = read.default_collection;
  values.default_template = string_member(brain ? &*brain : nullptr, "defaultTemplate").value_or("automatic");
  values.templates = custom_templates(brain);
  values.brain_folder = brain_folder(brain);
  values.models = {qarn_core::models::choices::transcription_choice(read.engine, choices.transcription),
                   choices.dictation, choices.summaries};

  auto value_of = [&](const std::string& key) -> std::optional<std::string> {
    auto found = rows.state.find(key);
    return found == rows.state.end() ? std::nullopt : found->second;
  };
  if (value_of("enabled")) values.sync_method = value_of("method").value_or("self_hosted");
  const auto recordings_mode = value_of("recordings_mode");
  values.recordings_mode = recordings_mode == "auto" || recordings_mode == "on_demand" ? *recordings_mode : "off";
  values.include_voiceprints = included(rows, "select:voiceprints");
  values.include_settings = included(rows, "select:settings");
  values.include_history = included(rows, "select:history");
  values.include_recordings = value_of("select:recordings") == "1";

  for (const auto& profile : read.agents)
    values.assistants.push_back(
        {profile.name, qarn_support::lossy_utf8(profile.workdir.string()), profile.model, profile.effort});
  values.collections = std::move(rows.collections);
  values.update_feed_dir = read.update_feed_dir;
  values.settings_read = settings_read;
  values.restricted = read.work_pc_mode || !settings_read;
  values.auto_update = read.auto_update;
  const json* start_at_login = member(detect, "start_at_login");
  values.start_at_login = start_at_login != nullptr && start_at_login->is_boolean() && start_at_login->get<bool>();
  return values;
}

}  // namespace qarn_mcp::store
