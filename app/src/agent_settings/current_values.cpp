// The snapshot of current setting values that the review and the answer
// command hand to the registry: filled from the running program's settings
// and the files and tables the owners keep, never from the MCP process's
// reading of the same files.
#include <algorithm>
#include <array>

#include "corvane/agent_settings/review.hpp"
#include "corvane/commands/brain_templates.hpp"
#include "corvane/detect/service.hpp"
#include "corvane/detect/view.hpp"
#include "corvane/shell/state.hpp"
#include "qarn_agent/brain/settings.hpp"
#include "qarn_core/models/choices.hpp"
#include "qarn_support/utf8.hpp"
#include "qarn_sync/selection.hpp"

namespace corvane::agent_settings {
namespace {

namespace brain = qarn_agent::brain::settings;
using qarn_mcp::store::SettingValues;

// The theme variants that are theme ids of their own in the registry.
constexpr std::array<std::string_view, 5> kVariantThemes = {"paper", "midnight", "slate", "bright", "contrast"};

std::string theme_of(const qarn_core::settings::Settings& settings) {
  if (settings.theme_variant &&
      std::ranges::find(kVariantThemes, std::string_view(*settings.theme_variant)) != kVariantThemes.end())
    return *settings.theme_variant;
  return std::string(qarn_core::settings::to_text(settings.theme));
}

std::string brain_folder_of(const brain::FolderSetting& folder) {
  switch (folder.mode) {
    case brain::FolderSetting::Mode::None: return "off";
    case brain::FolderSetting::Mode::Created: return "default";
    case brain::FolderSetting::Mode::Vault: return folder.path;
  }
  return "off";
}

// The start-at-login value the detection settings show; off while call
// detection does not run.
bool start_at_login_of(App& app) {
  auto service = app.states().get<detect::service::DetectService>();
  if (!service) return false;
  return detect::view::login(detect::service::ctx(app), service->settings()).value;
}

struct TableValues {
  std::optional<std::string> sync_method;
  std::vector<qarn_mcp::store::CollectionValue> collections;
};

qarn_core::Result<TableValues> table_values(const qarn_core::Db& db) {
  return db.with_conn([](qarn_core::Conn& conn) -> qarn_core::Result<TableValues> {
    constexpr std::string_view kStateValue = "SELECT value FROM sync_state WHERE key = ?1";
    TableValues values;
    auto enabled = QARN_TRY(conn.query_opt(kStateValue, {"enabled"}, [](const qarn_core::Row&) { return true; }));
    if (enabled) {
      auto method =
          QARN_TRY(conn.query_opt(kStateValue, {"method"}, [](const qarn_core::Row& r) { return r.opt_text(0); }));
      values.sync_method = method && *method ? **method : std::string("self_hosted");
    }
    auto collections = QARN_TRY(conn.query_all(
        "SELECT name, agent_name FROM collections ORDER BY created_at, color_idx, id", {},
        [](const qarn_core::Row& r) { return qarn_mcp::store::CollectionValue{r.text(0), r.opt_text(1)}; }));
    values.collections = std::move(collections);
    return values;
  });
}

}  // namespace

std::optional<SettingValues> current_values(App& app) {
  auto shared = app.states().get<state::AppState>();
  if (!shared) return std::nullopt;
  const auto settings = shared->settings();
  auto tables = table_values(*shared->db);
  if (!tables) {
    db_err(tables.error());
    return std::nullopt;
  }

  SettingValues values;
  values.theme = theme_of(settings);
  values.lexicon = settings.lexicon;
  values.default_collection = settings.default_collection;
  const auto saved_brain = brain::load(shared->data_dir);
  values.default_template = commands::brain::default_template_in(shared->data_dir);
  for (const auto& custom : saved_brain.custom_templates)
    values.templates.push_back({custom.id, custom.name, custom.instructions});
  values.brain_folder = brain_folder_of(saved_brain.folder);

  const auto choices = qarn_core::models::choices::load(shared->data_dir);
  values.models = {qarn_core::models::choices::transcription_choice(settings.engine, choices.transcription),
                   choices.dictation, choices.summaries};

  // Sync's own defaults stand in for a selection that cannot be read.
  const auto selection = qarn_sync::selection::load(*shared->db).value_or(qarn_sync::Selection{});
  values.include_voiceprints = selection.voiceprints;
  values.include_settings = selection.settings;
  values.include_history = selection.history;
  values.include_recordings = selection.recordings;
  const auto mode = qarn_sync::selection::recordings_mode(*shared->db);
  values.recordings_mode = std::string(qarn_sync::as_str(mode.value_or(qarn_sync::RecordingsMode::Off)));
  values.sync_method = std::move(tables->sync_method);
  values.collections = std::move(tables->collections);

  for (const auto& profile : settings.agents)
    values.assistants.push_back(
        {profile.name, qarn_support::lossy_utf8(profile.workdir.string()), profile.model, profile.effort});
  values.restricted = settings.work_pc_mode;
  values.settings_read = true;
  values.start_at_login = start_at_login_of(app);
  values.auto_update = settings.auto_update;
  values.update_feed_dir = settings.update_feed_dir;
  return values;
}

}  // namespace corvane::agent_settings
