// The saved sync configuration as other processes see it. The desktop
// program saves it in the library's `sync_state` rows; the agent server reads
// it to choose the hand-off job lease, and looks at its stamp before every
// claim to notice that the user connected, switched or disconnected sync.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "qarn_core/db/db.hpp"
#include "qarn_sync/error.hpp"

namespace qarn_sync {

// The configuration rows of `sync_state`, each as stored or absent. Saving,
// switching or removing the configuration changes at least one of them.
struct ConfigStamp {
  std::optional<std::string> config_gen;
  std::optional<std::string> relay_url;
  std::optional<std::string> device_id;
  std::optional<std::string> method;
  std::optional<std::string> domain;
  std::optional<std::string> enabled;

  friend bool operator==(const ConfigStamp&, const ConfigStamp&) = default;
};

struct SyncConfig {
  // How this device syncs, as saved ("relay", "hosted", "folder", ...).
  std::string method;
  std::optional<std::string> relay_url;
  std::optional<std::string> device_id;
  std::optional<std::string> domain;

  // None while sync is not set up (none of the configuration rows is saved).
  // Saved rows without a method are a damaged configuration.
  static Result<std::optional<SyncConfig>> load(const std::filesystem::path& data_dir, const qarn_core::Db& db);
  static Result<ConfigStamp> stamp(const qarn_core::Db& db);
};

}  // namespace qarn_sync
