// The secrets of a hosted connect: the pending key and code in the data
// folder, and the recovery code kept beside the saved configuration.
#include <sodium.h>

#include <string>

#include "qarn_core/keys/secrets.hpp"
#include "qarn_sync/base64.hpp"
#include "qarn_sync/cloud/connect_state.hpp"
#include "qarn_sync/cloud/recovery.hpp"

namespace qarn_sync::cloud {
namespace {

Result<void> remove_connect_secret(const std::filesystem::path& location, std::string_view name) {
  if (auto removed = qarn_core::secrets::remove(location, name); !removed)
    return std::unexpected(config::secret_err(removed.error()));
  return {};
}

Result<void> set_connect_secret(const std::filesystem::path& location, std::string_view name, std::string_view text) {
  if (auto stored = qarn_core::secrets::set(location, name, text); !stored)
    return std::unexpected(config::secret_err(stored.error()));
  return {};
}

}  // namespace

Result<std::optional<qarn_core::Secret>> secret(const std::filesystem::path& location, std::string_view name) {
  auto read = qarn_core::secrets::get(location, name);
  if (!read) return std::unexpected(config::secret_err(read.error()));
  return std::move(*read);
}

Result<std::optional<qarn_core::Secret>> recovery_code(const std::filesystem::path& data_dir,
                                                       const qarn_core::Db& db) {
  const auto stamp = QARN_TRY(SyncConfig::stamp(db));
  const auto location = QARN_TRY(config::stored_dir_of(data_dir, stamp));
  return secret(location, config::kRecoveryCodeSecret);
}

Result<void> keep_pending(const std::filesystem::path& data_dir, const qarn_core::Key& key,
                          const std::optional<qarn_core::Secret>& code) {
  QARN_CHECK(remove_connect_secret(data_dir, kPendingKeySecret));
  if (code)
    QARN_CHECK(set_connect_secret(data_dir, kPendingCodeSecret, code->text()));
  else
    QARN_CHECK(remove_connect_secret(data_dir, kPendingCodeSecret));
  std::string key_text = to_base64(key.bytes());
  auto stored = set_connect_secret(data_dir, kPendingKeySecret, key_text);
  sodium_memzero(key_text.data(), key_text.size());
  return stored;
}

Result<std::optional<Pending>> pending(const std::filesystem::path& data_dir) {
  const auto key_text = QARN_TRY(secret(data_dir, kPendingKeySecret));
  if (!key_text) return std::nullopt;
  auto bytes = from_base64(key_text->text());
  if (!bytes || bytes->size() != qarn_core::kKeyBytes) {
    if (bytes) sodium_memzero(bytes->data(), bytes->size());
    return std::nullopt;
  }
  Pending found{.key = qarn_core::Key(std::span<const std::uint8_t, qarn_core::kKeyBytes>(bytes->data(),
                                                                                          qarn_core::kKeyBytes)),
                .code = std::nullopt};
  sodium_memzero(bytes->data(), bytes->size());
  const auto code_text = QARN_TRY(secret(data_dir, kPendingCodeSecret));
  if (code_text)
    if (auto normal = normalise_recovery_code(code_text->text())) found.code = std::move(*normal);
  return found;
}

Result<void> drop_pending(const std::filesystem::path& data_dir, const qarn_core::Db& db) {
  QARN_CHECK(remove_connect_secret(data_dir, kPendingKeySecret));
  QARN_CHECK(remove_connect_secret(data_dir, kPendingCodeSecret));
  return clear_state(db, {state_keys::kKeyCreator});
}

}  // namespace qarn_sync::cloud
