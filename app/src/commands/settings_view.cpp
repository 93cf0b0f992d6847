// The settings as the page reads them, and the theme event's payload.
#include <nlohmann/json.hpp>

#include "corvane/commands/settings.hpp"
#include "views/dto_json.hpp"

namespace corvane::commands::settings {

using dto::or_null;
using qarn_core::settings::to_text;

SettingsView SettingsView::of(const qarn_core::settings::Settings& s) {
  // A GPU command the settings cannot build counts as none.
  auto gpu = s.gpu_engine_command();
  return {.device_name = s.device_name,
          .device_class = s.device_class,
          .engine = s.engine,
          .default_collection = s.default_collection,
          .theme = s.theme,
          .theme_variant = s.theme_variant,
          .lexicon = s.lexicon,
          .mic_device = s.mic_device,
          .output_device = s.output_device,
          .gpu_engine = gpu && gpu->has_value(),
          .auto_update = s.auto_update,
          .update_feed_dir = s.update_feed_dir,
          .work_pc_mode = s.work_pc_mode};
}

std::string to_json(const SettingsView& v) {
  return dto::dump({{"deviceName", v.device_name},
                    {"deviceClass", to_text(v.device_class)},
                    {"engine", to_text(v.engine)},
                    {"defaultCollection", v.default_collection},
                    {"theme", to_text(v.theme)},
                    {"themeVariant", or_null(v.theme_variant)},
                    {"lexicon", v.lexicon},
                    {"micDevice", or_null(v.mic_device)},
                    {"outputDevice", or_null(v.output_device)},
                    {"gpuEngine", v.gpu_engine},
                    {"autoUpdate", v.auto_update},
                    {"updateFeedDir", or_null(v.update_feed_dir)},
                    {"workPcMode", v.work_pc_mode}});
}

std::string to_json(const ThemeView& v) {
  return dto::dump({{"theme", to_text(v.theme)}, {"themeVariant", or_null(v.theme_variant)}});
}

}  // namespace corvane::commands::settings
