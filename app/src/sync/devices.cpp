// The group's devices: renaming this device and removing another one. The
// new name is saved before the server hears of it, so it stays whatever the
// server answers; a removal is the server's alone and changes nothing here
// but the cached device names.

#include "corvane/bridge/blocking.hpp"
#include "corvane/sync/sync_devices.hpp"
#include "corvane/sync/sync_overview.hpp"
#include "corvane/sync/sync_setup.hpp"
#include "corvane/sync/sync_words.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/race_operators.hpp"
#include "qarn_support/text.hpp"
#include "qarn_sync/client.hpp"
#include "sync/control_parts.hpp"

namespace corvane::commands::sync {
namespace {

// Tells the server this device's new name, waiting for it a few seconds at
// most. Whatever comes back is only logged: the name is saved already.
qarn_core::Awaitable<void> send_device_name(std::shared_ptr<qarn_sync::client::SyncClient> client, std::string name) {
  using namespace qarn_support::race_operators;
  auto asking = client->rename_device(client->config().device_id, std::move(name));
  auto limit = time_limit(kRenameWait);
  auto racing = std::move(asking) || std::move(limit);
  auto won = co_await std::move(racing);
  if (won.index() == 1) {
    qarn_log::warn(kSyncTarget, "sync: rename not sent (no answer in time)");
    co_return;
  }
  const auto& renamed = std::get<0>(won);
  if (!renamed)
    qarn_log::warn(kSyncTarget, "sync: rename not sent ({})", sync_category(renamed.error()));
  else if (!*renamed)
    qarn_log::info(kSyncTarget, "sync: the server keeps its own device names");
}

qarn_core::Awaitable<Reply> sync_rename_device(Call call) {
  auto name = call.string_arg("name");
  if (!name) co_return std::unexpected(std::move(name.error()));
  auto handle = call.state<SyncHandle>();
  if (!handle) co_return std::unexpected(std::move(handle.error()));
  auto renaming = rename_device(call.app(), std::move(*handle), std::move(*name));
  co_return co_await std::move(renaming);
}

qarn_core::Awaitable<Reply> sync_remove_device(Call call) {
  auto id = call.string_arg("id");
  if (!id) co_return std::unexpected(std::move(id.error()));
  auto handle = call.state<SyncHandle>();
  if (!handle) co_return std::unexpected(std::string(kConnectFirst));
  auto removing = remove_device(call.app(), std::move(*handle), std::move(*id));
  co_return co_await std::move(removing);
}

}  // namespace

qarn_core::Awaitable<Reply> rename_device(App& app, std::shared_ptr<SyncHandle> handle, std::string name) {
  auto save = [db = handle->db(), name = std::move(name)]() -> SaidOr<std::string> {
    auto saved = qarn_sync::SyncConfig::set_device_name(*db, name);
    if (!saved) return std::unexpected(sync_error(saved.error()));
    return std::move(*saved);
  };
  auto saving = blocking(std::move(save));
  auto saved = co_await std::move(saving);
  if (!saved) co_return std::unexpected(std::move(saved.error()));
  // With sync off the name is only saved; later connects use it.
  if (auto client = handle->running_client()) {
    auto sending = send_device_name(std::move(client), std::move(*saved));
    co_await std::move(sending);
    handle->forget_devices();
  }
  auto answering = overview_json(app, std::move(handle));
  co_return co_await std::move(answering);
}

qarn_core::Awaitable<Reply> remove_device(App& app, std::shared_ptr<SyncHandle> handle, std::string id) {
  auto client = handle->running_client();
  if (!client) co_return std::unexpected(std::string(kConnectFirst));
  const std::string trimmed(qarn_support::trim(id));
  if (trimmed == client->config().device_id) co_return std::unexpected(std::string(kChooseDisconnect));
  auto relay = client->relay();
  auto removing = relay.remove_device(trimmed);
  auto removed = co_await std::move(removing);
  if (!removed) co_return std::unexpected(sync_error(removed.error()));
  {
    // The next pull reads the other devices' names again.
    auto [lock, health] = client->health();
    health->names_at.reset();
  }
  handle->forget_devices();
  auto answering = overview_json(app, std::move(handle));
  co_return co_await std::move(answering);
}

std::vector<Command> device_commands() {
  return {{.name = "sync_rename_device", .mode = Mode::Async, .async = sync_rename_device},
          {.name = "sync_remove_device", .mode = Mode::Async, .async = sync_remove_device}};
}

}  // namespace corvane::commands::sync
