// Connecting this device to a sync folder that the user's cloud drive keeps
// in step between computers: the first device makes a new group there and
// shows its recovery code, every further one joins with that code.
#include <filesystem>
#include <functional>
#include <utility>

#include "corvane/bridge/blocking.hpp"
#include "corvane/commands/import_dir.hpp"
#include "corvane/sync/sync_args.hpp"
#include "corvane/sync/sync_connectors.hpp"
#include "corvane/sync/sync_membership.hpp"
#include "corvane/sync/sync_overview.hpp"
#include "corvane/sync/sync_words.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/text.hpp"
#include "qarn_sync/folder/setup.hpp"
#include "sync/control_parts.hpp"

namespace corvane::commands::sync {
namespace {

namespace folder_setup = qarn_sync::folder::setup;
using FolderCode = std::optional<qarn_core::Secret>;

// A create whose save or start failed: the saved configuration goes when it
// is the new group's (only the start failed), then what the create wrote
// into the folder. Whatever cannot be taken back stays, and is logged.
void take_back_group(SyncHandle& handle, const folder_setup::Created& created, const qarn_core::Key& key) {
  auto saved = qarn_sync::SyncConfig::load(handle.data_dir(), *handle.db());
  if (!saved) {
    qarn_log::warn(kSyncTarget, "sync: folder group kept ({})", sync_category(saved.error()));
    return;
  }
  const auto& config = *saved;
  if (config && config->method == qarn_sync::SyncMethod::folder && config->domain == created.group_id) {
    if (auto removed = qarn_sync::SyncConfig::disconnect(handle.data_dir(), *handle.db()); !removed) {
      qarn_log::warn(kSyncTarget, "sync: folder group kept ({})", sync_category(removed.error()));
      return;
    }
    settle_off(handle);
  }
  if (auto unmade = folder_setup::unmake(created, key); !unmade)
    qarn_log::warn(kSyncTarget, "sync: folder group not taken back ({})", sync_category(unmade.error()));
}

SaidOr<FolderCode> join_folder_group(SyncHandle& handle, const std::filesystem::path& folder, std::string_view code) {
  auto joined = folder_setup::join(folder, code);
  if (!joined) return std::unexpected(sync_error(joined.error()));
  auto config = folder_setup::config(joined->root, joined->group_id, joined->sync_key);
  if (auto started = handle.save_and_start(std::move(config)); !started) return std::unexpected(started.error());
  return FolderCode();
}

SaidOr<FolderCode> create_folder_group(SyncHandle& handle, const std::filesystem::path& folder) {
  const qarn_core::Key key = folder_setup::new_sync_key();
  auto created = folder_setup::create(folder, key);
  if (!created) return std::unexpected(sync_error(created.error()));
  auto config = folder_setup::config(created->root, created->group_id, key);
  // Held through the taking back, so that no other change sees the half-made
  // group.
  auto change = handle.change_lock();
  if (auto started = handle.save_and_start_locked(std::move(config)); !started) {
    take_back_group(handle, *created, key);
    return std::unexpected(started.error());
  }
  return FolderCode(std::move(created->recovery_code));
}

qarn_core::Awaitable<Reply> sync_connect_folder(Call call) {
  auto path = call.string_arg("path");
  if (!path) co_return std::unexpected(std::move(path.error()));
  auto code = call.optional_string_arg("code");
  if (!code) co_return std::unexpected(std::move(code.error()));
  auto handle = call.state<SyncHandle>();
  if (!handle) co_return std::unexpected(std::move(handle.error()));
  FolderCode typed;
  if (*code) typed.emplace(**code);
  auto work = [handle = *handle, path = std::move(*path), typed = std::move(typed)]() {
    return connect_folder(*handle, path, typed);
  };
  auto connected = co_await blocking(std::move(work));
  if (!connected) co_return std::unexpected(std::move(connected.error()));
  auto facts = account_facts(call.app());
  const bool signed_in = co_await std::move(facts);
  auto building = overview(std::move(*handle), signed_in);
  auto built = co_await std::move(building);
  FolderConnected answer{.overview = std::move(built), .recovery_code = std::nullopt};
  if (*connected) answer.recovery_code = std::string((*connected)->text());
  co_return to_json(answer);
}

qarn_core::Awaitable<Reply> sync_pick_folder(Call call) {
  std::function<DialogAnswer()> pick = [&app = call.app()] {
    return import_dir::folder_picker::pick_titled(app, std::string(kChooseSyncFolder));
  };
  auto picking = on_dialog_thread(std::string(kPickerDidNotOpen), std::move(pick));
  auto picked = co_await std::move(picking);
  if (!picked) co_return std::unexpected(std::move(picked.error()));
  co_return *picked ? json_string(**picked) : json_null();
}

}  // namespace

SaidOr<FolderCode> connect_folder(SyncHandle& handle, std::string_view path, const FolderCode& code) {
  if (corvane::sync::restricted_mode(handle.data_dir())) return std::unexpected(std::string(kFolderOffRestricted));
  const std::filesystem::path folder(qarn_support::trim(path));
  if (folder.empty() || !folder.is_absolute()) return std::unexpected(std::string(kEnterSyncFolder));
  if (code) return join_folder_group(handle, folder, code->text());
  return create_folder_group(handle, folder);
}

std::vector<Command> folder_connect_commands() {
  return {{.name = "sync_pick_folder", .mode = Mode::Async, .async = sync_pick_folder},
          {.name = "sync_connect_folder", .mode = Mode::Async, .async = sync_connect_folder}};
}

}  // namespace corvane::commands::sync
