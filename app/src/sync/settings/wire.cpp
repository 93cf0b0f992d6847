// Handing a new sync client what the app keeps for it.
#include "corvane/sync/sync_settings.hpp"
#include "qarn_core/keys/keystore.hpp"
#include "qarn_log/log.hpp"
#include "qarn_sync/client.hpp"

namespace corvane::sync_settings {

std::shared_ptr<qarn_sync::client::SyncClient> wire(std::shared_ptr<qarn_sync::client::SyncClient> client,
                                                    const std::filesystem::path& data_dir,
                                                    std::shared_ptr<SettingsSink> sink) {
  auto key = qarn_core::KeyStore(data_dir).load_or_create(qarn_core::KeyKind::Voiceprints);
  if (key)
    client = client->with_voice_key(*key);
  else
    qarn_log::warn(kTarget, "sync: voiceprints stay on this device (their key: {})", key.error().message());
  if (sink) client = client->with_settings(std::move(sink));
  return client;
}

}  // namespace corvane::sync_settings
