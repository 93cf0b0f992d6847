// What a sync transport is connected to: the sync-folder opener and the library's connectors.
#include "corvane/sync/sync_connectors.hpp"

#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "qarn_agent/handoff/route.hpp"
#include "qarn_core/library/atomic_file.hpp"
#include "qarn_core/repo/agents.hpp"
#include "qarn_core/settings/settings.hpp"
#include "qarn_sync/cloud/account_session.hpp"
#include "qarn_sync/config.hpp"

namespace corvane::sync {
namespace {

namespace fs = std::filesystem;
using qarn_core::settings::DeviceClass;

enum class SettingsRead { Missing, Unreadable, Read };

// The settings file's top-level JSON value; the file is read every time,
// since the desktop program may have saved it since.
std::pair<SettingsRead, nlohmann::json> read_settings_document(const fs::path& data_dir) {
  auto text = qarn_core::read_file(data_dir / qarn_core::settings::kSettingsFile);
  if (!text) {
    const bool missing = text.error().io_code() == std::errc::no_such_file_or_directory;
    return {missing ? SettingsRead::Missing : SettingsRead::Unreadable, nullptr};
  }
  auto document = nlohmann::json::parse(*text, nullptr, false);
  if (document.is_discarded()) return {SettingsRead::Unreadable, nullptr};
  return {SettingsRead::Read, std::move(document)};
}

// A missing or unreadable file, or a value that is no class, is "other".
DeviceClass settings_device_class(const fs::path& data_dir) {
  auto [read, document] = read_settings_document(data_dir);
  if (read != SettingsRead::Read || !document.is_object()) return DeviceClass::Other;
  auto found = document.find("device_class");
  if (found == document.end() || !found->is_string()) return DeviceClass::Other;
  return qarn_core::settings::device_class_from_text(found->get_ref<const std::string&>())
      .value_or(DeviceClass::Other);
}

// This computer's name as Settings, General shows it, so that the sync folder
// lists the device by the same name until it is renamed in Sync; none when
// the file holds no name a device may carry.
std::optional<std::string> settings_device_name(const fs::path& data_dir) {
  auto [read, document] = read_settings_document(data_dir);
  if (read != SettingsRead::Read || !document.is_object()) return std::nullopt;
  auto found = document.find("device_name");
  if (found == document.end() || !found->is_string()) return std::nullopt;
  auto checked = qarn_sync::config::check_device_name(found->get_ref<const std::string&>());
  if (!checked) return std::nullopt;
  return std::move(*checked);
}

// A job that does not exist or cannot be read has no executor; the lease is
// then refused, which is the safe answer.
std::optional<std::string> job_executor_of(const qarn_core::Db& db, const std::string& job_id) {
  auto job = qarn_core::repo::HandoffRepo(db).get(job_id);
  if (!job || !*job) return std::nullopt;
  return std::string((*job)->executor.text());
}

qarn_sync::folder::FolderOptions folder_options(const fs::path& data_dir, const std::shared_ptr<qarn_core::Db>& db,
                                                bool app_writer) {
  qarn_sync::folder::FolderOptions options;
  auto name = qarn_sync::SyncConfig::device_name(*db);
  if (name && *name) options.name = std::move(**name);
  else options.name = settings_device_name(data_dir);
  options.executor = qarn_agent::handoff::own_executor(settings_device_class(data_dir)).text();
  options.local_dir = data_dir;
  use_app_timings(options);
  options.job_executor = std::make_shared<const std::function<std::optional<std::string>(const std::string&)>>(
      [db](const std::string& job_id) { return job_executor_of(*db, job_id); });
  options.restricted = std::make_shared<const std::function<bool()>>([data_dir] { return restricted_mode(data_dir); });
  options.writer = app_writer;
  return options;
}

}  // namespace

void use_app_timings(qarn_sync::folder::FolderOptions& options) {
  options.stuck_after = std::chrono::seconds(3600);
  options.touch_every = std::chrono::seconds(600);
  options.reach_grace = std::chrono::seconds(21600);
  options.pull_budget = std::chrono::seconds(20);
}

bool restricted_mode(const fs::path& data_dir) {
  auto [read, document] = read_settings_document(data_dir);
  if (read == SettingsRead::Missing) return false;
  if (read == SettingsRead::Unreadable || !document.is_object()) return true;
  auto found = document.find("work_pc_mode");
  if (found == document.end() || !found->is_boolean()) return true;
  return found->get<bool>();
}

qarn_sync::folder::FolderRelay::Opener folder_opener(fs::path data_dir, std::shared_ptr<qarn_core::Db> db,
                                                     bool app_writer) {
  return qarn_sync::folder::FolderRelay::opener(
      [data_dir = std::move(data_dir), db = std::move(db), app_writer] {
        return folder_options(data_dir, db, app_writer);
      });
}

// The hosted method reaches the account's service with the account token
// of the signed-in user; a self-hosted relay opens on its address alone.
qarn_sync::Connectors app_connectors(std::shared_ptr<qarn_core::Db> db, fs::path data_dir) {
  qarn_sync::Connectors connectors;
  connectors.bearer = std::make_shared<qarn_sync::cloud::AccountSession>(data_dir, db);
  connectors.folder = folder_opener(std::move(data_dir), std::move(db), false);
  return connectors;
}

}  // namespace corvane::sync
