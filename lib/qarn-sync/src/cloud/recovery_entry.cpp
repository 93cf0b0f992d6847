// The recovery code typed on a device that waits for its key: the account's
// recovery data opened with it, kept as the pending pair and confirmed.
#include <memory>

#include "cloud/settle.hpp"
#include "qarn_sync/cloud/recovery.hpp"
#include "qarn_sync/cloud/service.hpp"

namespace qarn_sync::cloud {

qarn_core::Awaitable<Result<Connected>> use_recovery_code(Cloud cloud, qarn_core::Secret typed) {
  auto normalised = normalise_recovery_code(typed.text());
  if (!normalised) co_return std::unexpected(std::move(normalised.error()));
  // The blocking steps share the normal form; it is wiped once the last of
  // them lets it go, and the code as typed is not needed past here.
  const auto code = std::make_shared<const qarn_core::Secret>(std::move(*normalised));
  typed = qarn_core::Secret(std::string_view{});
  // Without a connect in progress nothing is sent.
  auto read = [cloud] { return cloud.waiting_as(); };
  auto device_id = co_await client::blocking(std::move(read));
  if (!device_id) co_return std::unexpected(std::move(device_id.error()));

  auto asking = call(cloud, Method::Get, "/v1/keys/recovery", std::nullopt);
  auto recovery = co_await std::move(asking);
  if (!recovery) co_return std::unexpected(std::move(recovery.error()));
  if (refused_with(recovery->first, recovery->second, 404, "no_recovery"))
    co_return std::unexpected(SyncError::config(std::string(kNoRecoveryCode)));
  if (recovery->first != 200) co_return std::unexpected(refused(recovery->first, recovery->second));
  const auto sealed = recovery->second.is_object() && recovery->second.contains("sealed") &&
                              recovery->second["sealed"].is_string()
                          ? std::optional<std::string>(recovery->second["sealed"].get<std::string>())
                          : std::nullopt;
  if (!sealed) co_return std::unexpected(bad_reply());

  auto open = [record = *sealed, code] { return open_recovery(record, code->text()); };
  auto key = co_await client::blocking(std::move(open));
  if (!key) co_return std::unexpected(std::move(key.error()));

  auto keep = [cloud, sync_key = *key, code]() -> Result<void> {
    QARN_CHECK(clear_state(*cloud.db, {state_keys::kKeyCreator}));
    return keep_pending(cloud.data_dir, sync_key, qarn_core::Secret(code->text()));
  };
  if (auto kept = co_await client::blocking(std::move(keep)); !kept) co_return std::unexpected(kept.error());
  auto confirming = confirm(cloud, *key);
  auto accepted = co_await std::move(confirming);
  if (!accepted) co_return std::unexpected(std::move(accepted.error()));
  if (*accepted) co_return cloud.ready(std::move(*device_id), *key, qarn_core::Secret(code->text()), false);
  auto drop = [cloud] { return drop_pending(cloud.data_dir, *cloud.db); };
  if (auto dropped = co_await client::blocking(std::move(drop)); !dropped) co_return std::unexpected(dropped.error());
  co_return std::unexpected(wrong_recovery_code());
}

}  // namespace qarn_sync::cloud
