// Adding a device with a pairing file: the new device is registered at the
// server of the running sync, its credentials and the group's key sealed
// under a new six-word code, and the file written where the person chose.
// Nothing of this device's own configuration changes.
#include <sodium.h>

#include <nlohmann/json.hpp>

#include "corvane/bridge/blocking.hpp"
#include "corvane/sync/sync_args.hpp"
#include "corvane/sync/sync_setup.hpp"
#include "corvane/sync/sync_words.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/utf8.hpp"
#include "qarn_sync/base64.hpp"
#include "qarn_sync/pairing.hpp"
#include "qarn_sync/relay_api.hpp"
#include "sync/setup_parts.hpp"

namespace corvane::commands::sync {
namespace {

using RunningParts = std::pair<qarn_sync::SyncConfig, std::shared_ptr<qarn_sync::Transport>>;

SaidOr<RunningParts> running_or_not_set_up(SyncHandle& handle) {
  auto parts = handle.running_parts();
  if (!parts) return std::unexpected(std::string(kNotSetUpYet));
  return std::move(*parts);
}

// The new device's id and token at the server.
struct Registered {
  std::string device_id;
  qarn_core::Secret token{std::string_view{}};
};

qarn_core::Awaitable<qarn_sync::Result<Registered>> register_device(qarn_sync::RelayApi& api, const std::string& name) {
  nlohmann::json body = {{"name", name}};
  auto asked = api.call(qarn_sync::Method::Post, "/v1/devices", std::move(body), qarn_sync::kRelayTimeout);
  auto reply = co_await std::move(asked);
  if (!reply) co_return std::unexpected(std::move(reply).error());
  auto& [status, value] = *reply;
  if (status != 200) co_return std::unexpected(api.refused(status, value));
  const auto id = value.is_object() ? value.find("device_id") : value.end();
  const auto token = value.is_object() ? value.find("token") : value.end();
  if (id == value.end() || !id->is_string() || token == value.end() || !token->is_string() ||
      token->get_ref<const std::string&>().empty())
    co_return std::unexpected(qarn_sync::SyncError::refused(200, "the reply had no device token"));
  auto& token_text = token->get_ref<std::string&>();
  Registered registered{id->get<std::string>(), qarn_core::Secret(token_text)};
  sodium_memzero(token_text.data(), token_text.size());
  co_return registered;
}

// Seals the payload under the code and writes the file: on the blocking
// pool, since the key derivation works through 64 MiB.
SaidOr<std::filesystem::path> seal_and_write(const qarn_core::Secret& payload, const std::string& code,
                                             const PairingPlace& place) {
  namespace pairing = qarn_sync::pairing;
  auto file = pairing::seal_file(payload.bytes(), code, pairing::kMemoryKib, pairing::kPasses, pairing::kLanes);
  if (!file) {
    release_pairing_place(place);
    return std::unexpected(sync_error(file.error()));
  }
  return write_pairing_file(place, *file);
}

qarn_core::Awaitable<Reply> sync_add_device(Call call) {
  auto typed = call.string_arg("deviceName");
  if (!typed) co_return std::unexpected(std::move(typed.error()));
  auto name = device_name_arg(*typed);
  if (!name) co_return std::unexpected(std::move(name.error()));
  auto handle = call.state<SyncHandle>();
  // Only makes sure that sync runs before the person is asked for a place.
  if (!handle || !(*handle)->running_parts()) co_return std::unexpected(std::string(kNotSetUpYet));
  App* app = &call.app();
  auto saving = on_dialog_thread(std::string(kSaveDidNotOpen), [app, suggested = qarn_sync::pairing::file_name(*name)] {
    return dialog::save(*app, suggested);
  });
  auto chosen = co_await std::move(saving);
  if (!chosen) co_return std::unexpected(std::move(chosen.error()));
  if (!*chosen) co_return json_null();
  auto adding = add_device_to(std::move(*handle), std::move(*name), std::move(**chosen));
  auto added = co_await std::move(adding);
  if (!added) co_return std::unexpected(std::move(added.error()));
  co_return to_json(*added);
}

}  // namespace

qarn_core::Awaitable<SaidOr<AddedDevice>> add_device_to(std::shared_ptr<SyncHandle> handle, std::string name,
                                                         std::string chosen) {
  auto checked = device_name_arg(name);
  if (!checked) co_return std::unexpected(std::move(checked.error()));
  // Asked again: a stop while the panel was open must not register a device
  // through a sync that no longer runs.
  auto parts = running_or_not_set_up(*handle);
  if (!parts) co_return std::unexpected(std::move(parts.error()));
  auto& [config, transport] = *parts;
  // The file's place is taken first: a name another file has must not cost
  // a device at the server.
  auto reserve = [chosen = std::filesystem::path(chosen)] { return reserve_pairing_place(chosen); };
  auto reserving = qarn_support::blocking(std::move(reserve));
  auto reserved = co_await std::move(reserving);
  if (!reserved) co_return std::unexpected(std::string(kPairingNotSaved));
  if (!*reserved) co_return std::unexpected(std::move(reserved->error()));
  const PairingPlace place = std::move(**reserved);

  qarn_sync::RelayApi api(transport, config.token.text());
  auto registering = register_device(api, *checked);
  auto registered = co_await std::move(registering);
  if (!registered) {
    auto release = [place] { release_pairing_place(place); };
    auto releasing = qarn_support::blocking(std::move(release));
    (void)co_await std::move(releasing);
    co_return std::unexpected(sync_error(registered.error()));
  }

  std::string sync_key = qarn_sync::to_base64(config.key.bytes());
  qarn_sync::pairing::Payload payload{.relay_url = config.relay_url,
                                      .device_id = registered->device_id,
                                      .device_token = qarn_core::Secret(registered->token.text()),
                                      .sync_key = qarn_core::Secret(sync_key)};
  sodium_memzero(sync_key.data(), sync_key.size());
  auto work = [payload = std::make_shared<qarn_core::Secret>(qarn_sync::pairing::write_payload(payload)),
               code = std::make_shared<qarn_core::Secret>(qarn_sync::pairing::new_code()),
               place]() -> SaidOr<AddedDevice> {
    auto written = seal_and_write(*payload, std::string(code->text()), place);
    if (!written) return std::unexpected(std::move(written.error()));
    return AddedDevice{qarn_support::lossy_utf8(written->string()), std::string(code->text())};
  };
  auto writing = qarn_support::blocking(std::move(work));
  auto ran = co_await std::move(writing);
  // A write that never finished is the same to the person as a failed one.
  if (!ran) co_return std::unexpected(std::string(kPairingNotSaved));
  if (*ran) qarn_log::info(kSyncTarget, "sync: pairing file written for a new device");
  co_return std::move(*ran);
}

std::vector<Command> add_device_commands() {
  return {{.name = "sync_add_device", .mode = Mode::Async, .async = sync_add_device}};
}

}  // namespace corvane::commands::sync
