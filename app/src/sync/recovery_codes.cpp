// Showing this device's recovery code again, so that the user can write it
// down or type it on another device. The hosted account keeps the code with
// the saved configuration when this device saved one; a sync folder keeps it
// sealed under the group's key in the folder itself. The code is never
// logged.
#include "corvane/bridge/blocking.hpp"
#include "corvane/sync/sync_membership.hpp"
#include "corvane/sync/sync_setup.hpp"
#include "corvane/sync/sync_words.hpp"
#include "qarn_log/log.hpp"
#include "qarn_sync/cloud/connect_state.hpp"
#include "qarn_sync/folder/relay.hpp"
#include "qarn_sync/folder/setup.hpp"
#include "sync/control_parts.hpp"

namespace corvane::commands::sync {
namespace {

SaidOr<qarn_core::Secret> hosted_recovery_code(SyncHandle& handle) {
  auto stored = qarn_sync::cloud::recovery_code(handle.data_dir(), *handle.db());
  if (!stored) return std::unexpected(sync_error(stored.error()));
  if (!*stored) return std::unexpected(std::string(kNoCodeHere));
  if (auto shown = qarn_sync::cloud::code_shown(*handle.db()); !shown)
    qarn_log::warn(kSyncTarget, "sync: the code to show was not cleared ({})", sync_category(shown.error()));
  return std::move(**stored);
}

SaidOr<qarn_core::Secret> folder_recovery_code(const qarn_sync::SyncConfig& config) {
  if (!config.domain) return std::unexpected(std::string(qarn_sync::folder::kSettingsNotUsable));
  auto code = qarn_sync::folder::setup::recovery_code(config.relay_url, *config.domain, config.key);
  if (!code) return std::unexpected(sync_error(code.error()));
  return std::move(*code);
}

// `sync_recovery_code` and `sync_cloud_recovery_code` alike.
qarn_core::Awaitable<Reply> show_recovery_code(Call call) {
  auto handle = call.state<SyncHandle>();
  if (!handle) co_return std::unexpected(std::move(handle.error()));
  auto work = [handle = std::move(*handle)]() -> Reply {
    auto code = recovery_code(*handle);
    if (!code) return std::unexpected(std::move(code.error()));
    return json_string(code->text());
  };
  co_return co_await blocking(std::move(work));
}

}  // namespace

SaidOr<qarn_core::Secret> recovery_code(SyncHandle& handle) {
  std::optional<qarn_sync::SyncConfig> config;
  if (auto running = handle.running_parts()) {
    config = std::move(running->first);
  } else {
    auto saved = qarn_sync::SyncConfig::load(handle.data_dir(), *handle.db());
    if (!saved) return std::unexpected(sync_error(saved.error()));
    if (!*saved) return std::unexpected(std::string(kConnectFirst));
    config = std::move(**saved);
  }
  switch (config->method) {
    case qarn_sync::SyncMethod::cloud:
      return hosted_recovery_code(handle);
    case qarn_sync::SyncMethod::self_hosted:
      return std::unexpected(std::string(kNotAvailableYet));
    case qarn_sync::SyncMethod::folder:
      return folder_recovery_code(*config);
  }
  return std::unexpected(std::string(kNotAvailableYet));
}

std::vector<Command> recovery_code_commands() {
  return {{.name = "sync_recovery_code", .mode = Mode::Async, .async = show_recovery_code},
          {.name = "sync_cloud_recovery_code", .mode = Mode::Async, .async = show_recovery_code}};
}

}  // namespace corvane::commands::sync
