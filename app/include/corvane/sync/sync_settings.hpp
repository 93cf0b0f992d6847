// The desktop program's side of settings sync: `FileSettings` shows sync the
// device-free settings (the theme, the vocabulary of `settings.json`, the
// summary templates of `brain.json`) and writes merged values from other
// devices back into both files. Everything else in them stays on this device.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/shell/app.hpp"
#include "qarn_core/settings/settings.hpp"
#include "qarn_sync/settings_sync.hpp"

namespace qarn_sync::client {
class SyncClient;
}  // namespace qarn_sync::client

namespace corvane::state {
struct AppState;
struct SharedSettings;
}  // namespace corvane::state

namespace corvane::sync_settings {

inline constexpr std::string_view kTarget = "corvane::sync_settings";

using qarn_sync::settings_sync::Json;
using qarn_sync::settings_sync::SettingsSink;

// Told the old and the new settings after a merge was saved, while the
// settings mutex is held.
using OnChange = std::function<void(const qarn_core::settings::Settings& old,
                                    const qarn_core::settings::Settings& now)>;

class FileSettings final : public SettingsSink {
 public:
  FileSettings(std::filesystem::path settings_path, std::filesystem::path data_dir,
               std::shared_ptr<state::SharedSettings> app_settings, OnChange on_change,
               std::shared_ptr<std::atomic<bool>> replaced);

  std::optional<Json> current() override;
  Json defaults() override;
  qarn_support::Result<void, std::string> merge(const Json& values) override;
  std::vector<std::string> take_replaced() override;
  void give_back_replaced(const std::vector<std::string>& keys) override;

 private:
  qarn_support::Result<void, std::string> merge_brain(const Json& values);
  qarn_support::Result<void, std::string> merge_settings(const Json& values);

  std::filesystem::path settings_path_;
  std::filesystem::path data_dir_;
  std::shared_ptr<state::SharedSettings> app_settings_;
  OnChange on_change_;
  std::shared_ptr<std::atomic<bool>> replaced_;
};

// The sink over the app state's files, whose changes swap the pipeline's
// lexicon and tell the front end of a new theme.
std::shared_ptr<SettingsSink> for_app(App& app, const state::AppState& state);

// Gives a newly made sync client this device's voiceprint key (without it,
// voice rows stay on this device) and the settings sink, when there is one.
std::shared_ptr<qarn_sync::client::SyncClient> wire(std::shared_ptr<qarn_sync::client::SyncClient> client,
                                                    const std::filesystem::path& data_dir,
                                                    std::shared_ptr<SettingsSink> sink);

// Why a reader refused merged values.
enum class ReadFailure { WrongShape, Io, CutShort, NotJson };

// "sync: {what} from another device not used ({reason}; keys: {keys})".
std::string unreadable_line(std::string_view what, const Json& before, const Json& after, ReadFailure why);

}  // namespace corvane::sync_settings
