// The settings sink over the app's two settings files. `brain.json` is
// written before `settings.json`, and the brain settings lock is never held
// together with the settings mutex.
#include <system_error>

#include "corvane/commands/settings.hpp"
#include "corvane/shell/state.hpp"
#include "corvane/sync/sync_settings.hpp"
#include "qarn_agent/brain/settings.hpp"
#include "qarn_core/library/atomic_file.hpp"
#include "qarn_core/settings/settings_json.hpp"
#include "qarn_log/log.hpp"

namespace corvane::sync_settings {
namespace file_settings_detail {

namespace brain = qarn_agent::brain::settings;
using qarn_core::settings::Settings;

std::optional<Json> settings_json(const Settings& settings) {
  auto value = qarn_core::settings::to_value(settings);
  if (!value) return std::nullopt;
  return Json(*value);
}

// brain.json as JSON: a missing file is an empty object, one that does not
// read is none.
std::optional<Json> brain_json(const std::filesystem::path& data_dir) {
  auto bytes = qarn_core::read_file(data_dir / brain::kFileName);
  if (!bytes) {
    if (bytes.error().io_code() == std::errc::no_such_file_or_directory) return Json::object();
    return std::nullopt;
  }
  auto read = brain::parse(*bytes);
  if (!read) return std::nullopt;
  return Json(brain::to_value(*read));
}

}  // namespace file_settings_detail

FileSettings::FileSettings(std::filesystem::path settings_path, std::filesystem::path data_dir,
                           std::shared_ptr<state::SharedSettings> app_settings, OnChange on_change,
                           std::shared_ptr<std::atomic<bool>> replaced)
    : settings_path_(std::move(settings_path)),
      data_dir_(std::move(data_dir)),
      app_settings_(std::move(app_settings)),
      on_change_(std::move(on_change)),
      replaced_(std::move(replaced)) {}

std::optional<Json> FileSettings::current() {
  qarn_core::settings::Settings copy;
  {
    std::lock_guard lock(app_settings_->mutex);
    copy = app_settings_->value;
  }
  auto settings = file_settings_detail::settings_json(copy);
  if (!settings) return std::nullopt;
  auto brain = file_settings_detail::brain_json(data_dir_);
  if (!brain) return std::nullopt;
  return qarn_sync::settings_sync::subset(*settings, *brain);
}

Json FileSettings::defaults() {
  qarn_core::settings::Settings copy;
  {
    std::lock_guard lock(app_settings_->mutex);
    copy = app_settings_->value;
  }
  auto first = qarn_core::settings::Settings::first_run(copy.device_name, copy.device_class);
  const Json settings = file_settings_detail::settings_json(first).value_or(Json());
  const Json brain(file_settings_detail::brain::to_value(file_settings_detail::brain::BrainSettings::defaults()));
  return qarn_sync::settings_sync::subset(settings, brain);
}

qarn_support::Result<void, std::string> FileSettings::merge(const Json& values) {
  if (auto brain = merge_brain(values); !brain) return brain;
  return merge_settings(values);
}

qarn_support::Result<void, std::string> FileSettings::merge_brain(const Json& values) {
  namespace brain = file_settings_detail::brain;
  // A look without the lock first: most merges leave brain.json alone.
  Json probe(brain::to_value(brain::load(data_dir_)));
  if (!qarn_sync::settings_sync::merge(probe, values, "brain")) return {};

  auto guard = brain::lock();
  auto reloaded = brain::load_locked(data_dir_);
  if (!reloaded) return std::unexpected("brain.json could not be saved: " + reloaded.error().message());
  const Json before(brain::to_value(*reloaded));
  Json after = before;
  if (qarn_sync::settings_sync::merge(after, values, "brain")) {
    auto read = brain::from_value(qarn_core::json_value::Json(after));
    if (read) {
      *reloaded = std::move(*read);
    } else {
      qarn_log::warn(kTarget, "{}", unreadable_line("summary templates", before, after, ReadFailure::WrongShape));
    }
  }
  if (auto saved = brain::save_locked(data_dir_, *reloaded); !saved)
    return std::unexpected("brain.json could not be saved: " + saved.error().message());
  return {};
}

qarn_support::Result<void, std::string> FileSettings::merge_settings(const Json& values) {
  std::lock_guard lock(app_settings_->mutex);
  const auto& old = app_settings_->value;
  auto before = file_settings_detail::settings_json(old);
  if (!before) return {};
  Json after = *before;
  if (!qarn_sync::settings_sync::merge(after, values, "settings")) return {};
  auto now = qarn_core::settings::from_value(qarn_core::json_value::Json(after));
  if (!now) {
    // Dropped for good: the same body is not offered again until it changes.
    qarn_log::warn(kTarget, "{}", unreadable_line("settings", *before, after, ReadFailure::WrongShape));
    return {};
  }
  // Another computer's build may keep controls in its words.
  now->lexicon = commands::settings::cleaned_lexicon(now->lexicon);
  if (auto saved = now->save(settings_path_); !saved)
    return std::unexpected("settings.json could not be saved: " + saved.error().message());
  if (on_change_) on_change_(old, *now);
  app_settings_->value = std::move(*now);
  return {};
}

std::vector<std::string> FileSettings::take_replaced() {
  if (replaced_ && replaced_->exchange(false)) return {"settings"};
  return {};
}

void FileSettings::give_back_replaced(const std::vector<std::string>& keys) {
  if (replaced_ && std::find(keys.begin(), keys.end(), "settings") != keys.end()) replaced_->store(true);
}

}  // namespace corvane::sync_settings
