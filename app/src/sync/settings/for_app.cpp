// The settings sink of the running program: merged vocabulary reaches the
// pipeline and a merged theme reaches the windows, in the order of the saves.
#include "corvane/commands/settings.hpp"
#include "corvane/shell/state.hpp"
#include "corvane/sync/sync_settings.hpp"
#include "qarn_core/pipeline/pipeline.hpp"
#include "qarn_log/log.hpp"

namespace corvane::sync_settings {

std::shared_ptr<SettingsSink> for_app(App& app, const state::AppState& state) {
  auto on_change = [&app, pipeline = state.pipeline](const qarn_core::settings::Settings& old,
                                                    const qarn_core::settings::Settings& now) {
    if (old.lexicon != now.lexicon && pipeline) pipeline->set_lexicon(state::lexicon(now));
    if (old.theme != now.theme || old.theme_variant != now.theme_variant) {
      const auto view = commands::settings::ThemeView{now.theme, now.theme_variant};
      if (auto sent = app.emit(commands::settings::kThemeEvent, commands::settings::to_json(view)); !sent)
        qarn_log::debug(kTarget, "theme event: {}", sent.error());
    }
  };
  return std::make_shared<FileSettings>(state.settings_path, state.data_dir, state.settings_cell,
                                        std::move(on_change), state.settings_not_loaded);
}

}  // namespace corvane::sync_settings
