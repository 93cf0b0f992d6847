// Inviting a new device: the invite is made at the server of the running
// sync and answered as the set-up string the new device pastes. Nothing is
// stored on this device; the string is the only copy of the invite key.
#include "corvane/sync/sync_args.hpp"
#include "corvane/sync/sync_setup.hpp"
#include "corvane/sync/sync_words.hpp"
#include "qarn_log/log.hpp"
#include "qarn_sync/invite.hpp"
#include "sync/setup_parts.hpp"

namespace corvane::commands::sync {
namespace {

qarn_core::Awaitable<Reply> sync_create_invite(Call call) {
  auto typed = call.string_arg("deviceName");
  if (!typed) co_return std::unexpected(std::move(typed.error()));
  auto name = device_name_arg(*typed);
  if (!name) co_return std::unexpected(std::move(name.error()));
  auto handle = call.state<SyncHandle>();
  std::optional<std::pair<qarn_sync::SyncConfig, std::shared_ptr<qarn_sync::Transport>>> parts;
  if (handle) parts = (*handle)->running_parts();
  if (!parts) co_return std::unexpected(std::string(kConnectFirst));
  auto& [config, transport] = *parts;
  qarn_sync::RelayApi api(transport, config.token.text());
  auto creating = qarn_sync::invite::create(std::move(api), config, std::move(*name));
  auto created = co_await std::move(creating);
  if (!created) co_return std::unexpected(sync_error(created.error()));
  qarn_log::info(kSyncTarget, "sync: invite made for a new device");
  co_return to_json(CreatedInvite{.text = created->text, .expires_ms = created->expires_ms});
}

}  // namespace

std::vector<Command> invite_commands() {
  return {{.name = "sync_create_invite", .mode = Mode::Async, .async = sync_create_invite}};
}

}  // namespace corvane::commands::sync
