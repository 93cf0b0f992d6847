// `get_settings` and `set_settings`: the change as one step under the
// settings mutex, then the follow-ups that read the settings just saved.
#include "corvane/commands/settings.hpp"

#include "corvane/bridge/blocking.hpp"
#include "corvane/bridge/helpers.hpp"
#include "corvane/commands/account.hpp"
#include "corvane/commands/sync.hpp"
#include "corvane/shell/state.hpp"
#include "corvane/updater/updater.hpp"
#include "qarn_core/pipeline/pipeline.hpp"
#include "qarn_core/repo/collections.hpp"
#include "qarn_log/log.hpp"

namespace corvane::commands::settings {
namespace {

using qarn_core::settings::Settings;

qarn_support::Result<std::vector<std::string>, std::string> collection_names(const qarn_core::Db& db) {
  auto rows = qarn_core::repo::CollectionRepo(db).list();
  if (!rows) return std::unexpected(db_error(rows.error()));
  std::vector<std::string> names;
  names.reserve(rows->size());
  for (auto& row : *rows) names.push_back(std::move(row.name));
  return names;
}

// The change itself: the file, the pipeline and the shared settings change
// together or not at all, and two changes apply one after the other.
qarn_support::Result<SettingsView, std::string> change(App& app, const state::AppState& shared,
                                                       const SettingsPatch& patch, bool carries_theme) {
  auto names = collection_names(*shared.db);
  if (!names) return std::unexpected(std::move(names.error()));

  std::lock_guard lock(shared.settings_cell->mutex);
  Settings changed = shared.settings_cell->value;
  if (auto applied = apply(changed, patch, *names); !applied) return std::unexpected(std::move(applied.error()));
  if (auto saved = changed.save(shared.settings_path); !saved) {
    qarn_log::error(kTarget, "cannot save {}: {}", shared.settings_path.string(), saved.error().message());
    return std::unexpected(std::string(kNotSaved));
  }
  shared.pipeline->set_engine_choice(changed.engine);
  if (patch.lexicon) shared.pipeline->set_lexicon(state::lexicon(changed));
  shared.settings_cell->value = changed;

  SettingsView view = SettingsView::of(changed);
  if (carries_theme) {
    if (auto sent = app.emit(kThemeEvent, to_json(ThemeView{view.theme, view.theme_variant})); !sent)
      qarn_log::debug(kTarget, "theme event: {}", sent.error());
  }
  return view;
}

// What reads Restricted mode after it was given, changed or not: the
// start-at-login item, a downloaded update (only when it is on) and sync.
void follow_work_pc_mode(App& app, bool on) {
  (void)account::align_open_at_login(app);  // the item's state is only the login step's concern
  if (on) updater::work_pc_mode_switched_on(app);
  sync::poke_running(app);
}

Reply get_settings(Call& call) {
  auto shared = call.state<state::AppState>();
  if (!shared) return std::unexpected(std::move(shared.error()));
  return to_json(SettingsView::of((*shared)->settings()));
}

qarn_core::Awaitable<Reply> set_settings_command(Call call) {
  auto shared = call.state<state::AppState>();
  if (!shared) co_return std::unexpected(std::move(shared.error()));
  auto patch = call.record_arg<SettingsPatch>("patch");
  if (!patch) co_return std::unexpected(std::move(patch.error()));
  auto view = co_await set_settings(call.app(), std::move(*shared), std::move(*patch));
  if (!view) co_return std::unexpected(std::move(view.error()));
  co_return to_json(*view);
}

}  // namespace

qarn_core::Awaitable<qarn_support::Result<SettingsView, std::string>> set_settings(
    App& app, std::shared_ptr<state::AppState> shared, SettingsPatch patch) {
  const bool carries_engine = patch.engine.has_value();
  const bool carries_work_pc_mode = patch.work_pc_mode.has_value();
  const bool carries_theme = patch.theme.has_value() || patch.theme_variant.has_value();

  auto work = [&app, shared, patch = std::move(patch), carries_theme] {
    return change(app, *shared, patch, carries_theme);
  };
  auto view = co_await blocking(std::move(work));
  if (!view) co_return view;

  if (carries_engine) {
    // Its failures are logged where they happen; the saved choice stands.
    const bool dictation_changed = co_await state::refresh_models(*shared);
    (void)dictation_changed;  // dictation reloads its model itself once it is part of the program
  }
  if (carries_work_pc_mode) {
    auto follow = [&app, on = view->work_pc_mode]() -> qarn_support::Result<void, std::string> {
      follow_work_pc_mode(app, on);
      return {};
    };
    auto followed = co_await blocking(std::move(follow));
    (void)followed;  // a failure was logged by `blocking`; the saved change stands
  }
  co_return view;
}

std::vector<Command> commands() {
  return {
      {.name = "get_settings", .mode = Mode::Immediate, .immediate = get_settings},
      {.name = "set_settings", .mode = Mode::Async, .async = set_settings_command},
  };
}

}  // namespace corvane::commands::settings
