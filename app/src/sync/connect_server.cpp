// Connecting this device to the user's own sync server: with the address,
// device id and token the server gave it, or with a set-up string, whose
// invite kind is redeemed at the server while the previous sync waits.
#include "corvane/bridge/blocking.hpp"
#include "corvane/sync/sync_overview.hpp"
#include "corvane/sync/sync_setup.hpp"
#include "corvane/sync/sync_words.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/text.hpp"
#include "qarn_sync/invite.hpp"
#include "qarn_sync/setup_string.hpp"
#include "sync/setup_parts.hpp"

namespace corvane::commands::sync {
namespace {

template <class T>
qarn_core::Awaitable<qarn_core::Result<qarn_sync::Result<T>>> as_core_result(qarn_core::Awaitable<qarn_sync::Result<T>> op) {
  auto done = co_await std::move(op);
  co_return qarn_core::Result<qarn_sync::Result<T>>(std::in_place, std::move(done));
}

// Drives an invite request to its end on the calling blocking thread.
template <class T>
qarn_sync::Result<T> finish_invite_call(qarn_core::Awaitable<qarn_sync::Result<T>> op) {
  auto wrapped = as_core_result(std::move(op));
  auto ran = qarn_core::block_on(std::move(wrapped));
  if (!ran) return std::unexpected(qarn_sync::SyncError(std::move(ran.error())));
  return std::move(*ran);
}

Said empty_or(std::string_view text, std::string_view sentence) {
  if (qarn_support::trim(text).empty()) return std::unexpected(std::string(sentence));
  return {};
}

// The invite's device was made for this device alone: when its
// configuration did not get saved, the server is told to forget it.
void give_back_unless_saved(SyncHandle& handle, const std::shared_ptr<qarn_sync::Transport>& transport,
                            const qarn_sync::SyncConfig& redeemed) {
  auto saved = qarn_sync::SyncConfig::load(handle.data_dir(), *handle.db());
  if (saved && *saved && (*saved)->relay_url == redeemed.relay_url && (*saved)->device_id == redeemed.device_id)
    return;
  auto given = finish_invite_call(qarn_sync::invite::give_back(transport, redeemed));
  if (!given)
    qarn_log::warn(kSyncTarget, "sync: an invite's device was not given up ({})", sync_category(given.error()));
}

Said join_with_invite(SyncHandle& handle, const qarn_sync::setup_string::Invite& invite) {
  auto transport = handle.reach().server(invite.relay_url);
  if (!transport) return std::unexpected(sync_error(transport.error()));
  auto change = handle.change_lock();
  std::optional<qarn_sync::SyncConfig> previous;
  {
    auto [lock, state] = handle.inner();
    if (state->running) previous = state->running->config;
  }
  if (auto stopped = handle.stop_for_change(); !stopped) return stopped;
  // Run to its end here, on this blocking thread: the change lock is held
  // and the previous sync is stopped until the redeem is over.
  auto redeemed = finish_invite_call(qarn_sync::invite::redeem(*transport, invite.relay_url,
                                                                std::string(invite.invite_id.text()),
                                                                invite.invite_key));
  if (!redeemed) {
    if (previous) {
      if (auto restarted = handle.start_locked(*previous); !restarted)
        qarn_log::warn(kSyncTarget, "sync: the previous settings did not start again ({})", restarted.error());
    }
    return std::unexpected(sync_error(redeemed.error()));
  }
  auto config = *redeemed;
  if (auto started = handle.save_and_start_locked(std::move(config)); !started) {
    give_back_unless_saved(handle, *transport, *redeemed);
    return started;
  }
  qarn_log::info(kSyncTarget, "sync: joined with an invite");
  return {};
}

qarn_core::Awaitable<Reply> sync_set_up(Call call) {
  auto address = call.string_arg("relayUrl");
  if (!address) co_return std::unexpected(std::move(address.error()));
  auto device_id = call.string_arg("deviceId");
  if (!device_id) co_return std::unexpected(std::move(device_id.error()));
  auto token = call.string_arg("token");
  if (!token) co_return std::unexpected(std::move(token.error()));
  auto handle = call.state<SyncHandle>();
  if (!handle) co_return std::unexpected(std::move(handle.error()));
  auto work = [handle = std::move(*handle), address = std::move(*address), device_id = std::move(*device_id),
               token = qarn_sync::Token(*token)]() -> Reply {
    auto connected = set_up(*handle, address, device_id, token.text());
    if (!connected) return std::unexpected(std::move(connected.error()));
    return to_json(*connected);
  };
  co_return co_await blocking(std::move(work));
}

qarn_core::Awaitable<Reply> sync_connect_string(Call call) {
  auto text = call.string_arg("text");
  if (!text) co_return std::unexpected(std::move(text.error()));
  auto handle = call.state<SyncHandle>();
  if (!handle) co_return std::unexpected(std::move(handle.error()));
  auto work = [handle = *handle, text = qarn_sync::Token(*text)]() -> Said {
    return connect_string(*handle, text.text());
  };
  auto connected = co_await blocking(std::move(work));
  if (!connected) co_return std::unexpected(std::move(connected.error()));
  auto building = overview_json(call.app(), std::move(*handle));
  co_return co_await std::move(building);
}

}  // namespace

SaidOr<SyncView> set_up(SyncHandle& handle, std::string_view address, std::string_view device_id,
                        std::string_view token) {
  if (auto given = empty_or(address, kEnterAddress); !given) return std::unexpected(std::move(given.error()));
  if (auto given = empty_or(device_id, kEnterDeviceId); !given) return std::unexpected(std::move(given.error()));
  if (auto given = empty_or(token, kEnterToken); !given) return std::unexpected(std::move(given.error()));
  {
    auto change = handle.change_lock();
    auto config = qarn_sync::SyncConfig::first_device(handle.data_dir(), *handle.db(), address, device_id,
                                                      qarn_sync::Token(qarn_support::trim(token)));
    if (!config) return std::unexpected(sync_error(config.error()));
    if (auto started = handle.save_and_start_locked(std::move(*config)); !started)
      return std::unexpected(std::move(started.error()));
  }
  return handle.status();
}

Said connect_string(SyncHandle& handle, std::string_view text) {
  auto parsed = qarn_sync::setup_string::parse(text);
  if (!parsed) return std::unexpected(sync_error(parsed.error()));
  if (const auto* setup = std::get_if<qarn_sync::setup_string::Setup>(&*parsed)) {
    auto connected = set_up(handle, setup->relay_url, setup->device_id, setup->token.text());
    if (!connected) return std::unexpected(std::move(connected.error()));
    return {};
  }
  return join_with_invite(handle, std::get<qarn_sync::setup_string::Invite>(*parsed));
}

std::vector<Command> connect_server_commands() {
  return {{.name = "sync_set_up", .mode = Mode::Async, .async = sync_set_up},
          {.name = "sync_connect_string", .mode = Mode::Async, .async = sync_connect_string}};
}

}  // namespace corvane::commands::sync
