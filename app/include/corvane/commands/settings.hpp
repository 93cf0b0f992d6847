// The settings screen's commands: `get_settings` answers the device settings
// (`settings.json`) as a `SettingsView`; `set_settings` checks and normalises
// a `SettingsPatch` of the keys a person may change there, saves the file,
// gives the pipeline the new engine choice and vocabulary, replaces the
// shared settings and then sets off what follows from the change (the theme
// event, the speech engine, the start-at-login item, the updater and sync).
// The setting-request worker runs the same `set_settings` when the person
// approves a change an assistant asked for.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/bridge/bridge.hpp"
#include "corvane/shell/app.hpp"
#include "qarn_core/settings/settings.hpp"

namespace corvane::state {
struct AppState;
}

namespace corvane::commands::settings {

inline constexpr std::string_view kTarget = "corvane::commands::settings";
inline constexpr std::string_view kThemeEvent = "settings://theme";

inline constexpr std::string_view kDeviceNameEmpty = "The device name cannot be empty.";
inline constexpr std::string_view kThemeNameInvalid = "That theme name is not valid.";
inline constexpr std::string_view kFeedDirNotFull = "The update folder must be a full path, like /home/you/Updates.";
inline constexpr std::string_view kDeviceNameControl = "The device name holds a control character.";
inline constexpr std::string_view kLexiconControl = "A word in the vocabulary holds a control character.";
inline constexpr std::string_view kFeedDirControl = "The update folder holds a control character.";
inline constexpr std::string_view kNotSaved = "The settings could not be saved.";

// A key that can be cleared: absent (no change), null (clear) or a text.
using Clearable = std::optional<std::optional<std::string>>;

// The keys a person may change, each optional; for the others null is the
// same as absent.
struct SettingsPatch {
  std::optional<std::string> device_name;
  std::optional<qarn_core::settings::EngineChoice> engine;
  std::optional<std::string> default_collection;
  std::optional<qarn_core::settings::Theme> theme;
  Clearable theme_variant;
  std::optional<std::vector<std::string>> lexicon;
  Clearable mic_device;
  Clearable output_device;
  std::optional<bool> auto_update;
  Clearable update_feed_dir;
  std::optional<bool> work_pc_mode;

  // Strict: a key not listed above, or a value of another JSON type, makes
  // the whole patch unreadable and says why. (A key given twice is refused
  // by the bridge before this reads it.)
  static qarn_support::Result<SettingsPatch, std::string> read(std::string_view json_text);
};

// The settings as the page shows them.
struct SettingsView {
  std::string device_name;
  qarn_core::settings::DeviceClass device_class = qarn_core::settings::DeviceClass::Other;
  qarn_core::settings::EngineChoice engine = qarn_core::settings::EngineChoice::Auto;
  std::string default_collection;
  qarn_core::settings::Theme theme = qarn_core::settings::Theme::System;
  std::optional<std::string> theme_variant;
  std::vector<std::string> lexicon;
  std::optional<std::string> mic_device;
  std::optional<std::string> output_device;
  // The settings give a GPU speech-engine command.
  bool gpu_engine = false;
  bool auto_update = true;
  std::optional<std::string> update_feed_dir;
  bool work_pc_mode = false;

  static SettingsView of(const qarn_core::settings::Settings& settings);
};
std::string to_json(const SettingsView& view);

// The payload of "settings://theme".
struct ThemeView {
  qarn_core::settings::Theme theme = qarn_core::settings::Theme::System;
  std::optional<std::string> theme_variant;
};
std::string to_json(const ThemeView& view);

// Writes the patch into `settings`, key by key in a fixed order, each as soon
// as it is checked; the first failing check ends it with its sentence.
// `collections` are the names a default collection may take. No other effect.
qarn_support::Result<void, std::string> apply(qarn_core::settings::Settings& settings, const SettingsPatch& patch,
                                              const std::vector<std::string>& collections);

// The vocabulary as it is kept: each entry on one line with its white space
// runs shrunk to one space; empty entries and later spellings of an entry
// (ASCII case ignored) dropped. The page's words and those another computer
// sends are kept alike.
std::vector<std::string> cleaned_lexicon(const std::vector<std::string>& entries);

// The whole change: checked, saved, handed to the pipeline and made the
// shared settings at once or not at all, then followed up. The answer is the
// new view or one sentence; the follow-ups never fail it.
qarn_core::Awaitable<qarn_support::Result<SettingsView, std::string>> set_settings(
    App& app, std::shared_ptr<state::AppState> shared, SettingsPatch patch);

// This module's entries for the command table: `get_settings` and
// `set_settings`.
std::vector<Command> commands();

}  // namespace corvane::commands::settings
