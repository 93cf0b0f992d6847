// The log identity (the log's name and the sync key's tag) that the stored
// log position belongs to, the ids this database had before, and starting
// over when the log changed.
#include <sodium.h>

#include <nlohmann/json.hpp>

#include "qarn_sync/blobs.hpp"
#include "qarn_sync/config.hpp"
#include "qarn_sync/outbox.hpp"
#include "qarn_sync/selection.hpp"

namespace qarn_sync::config {
namespace {

// Mixed into every key tag; the tag is only compared on this device.
constexpr std::string_view kLogKeyLabel = "corvane.log-key1";
static_assert(kLogKeyLabel.size() == 16);

constexpr std::size_t kKeyTagBytes = 16;

std::vector<std::string> former_devices_in_row(const std::optional<std::string>& row) {
  std::vector<std::string> ids;
  if (!row) return ids;
  const auto parsed = nlohmann::json::parse(*row, nullptr, false);
  if (!parsed.is_array()) return ids;
  for (const auto& entry : parsed) {
    if (!entry.is_string()) return {};
    ids.push_back(entry.get<std::string>());
  }
  return ids;
}

}  // namespace

std::string key_tag(const qarn_core::Key& key) {
  static const bool sodium_ready = sodium_init() >= 0;
  (void)sodium_ready;
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(kLogKeyLabel.data()), kLogKeyLabel.size());
  const unsigned char zero = 0;
  crypto_hash_sha256_update(&state, &zero, 1);
  crypto_hash_sha256_update(&state, key.bytes().data(), key.bytes().size());
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string tag;
  for (std::size_t i = 0; i < kKeyTagBytes; ++i) {
    tag += kHex[digest[i] >> 4];
    tag += kHex[digest[i] & 0xF];
  }
  return tag;
}

Result<bool> enter_domain(qarn_core::Conn& conn, std::string_view log_name, std::string_view key_tag,
                          const std::optional<std::string>& earlier_tag) {
  // Configurations saved before the identity rows existed were self-hosted
  // without domain: their address was the log's name.
  auto stored_name = QARN_TRY(outbox::state_get(conn, keys::kCursorRelay));
  if (!stored_name) stored_name = QARN_TRY(outbox::state_get(conn, keys::kRelayUrl));
  auto stored_tag = QARN_TRY(outbox::state_get(conn, keys::kCursorKey));
  if (!stored_tag) stored_tag = earlier_tag;
  const bool changed = stored_name != log_name || stored_tag != key_tag;
  if (changed) QARN_CHECK(forget_log_position_in(conn));
  QARN_CHECK(outbox::state_set(conn, keys::kCursorRelay, log_name));
  QARN_CHECK(outbox::state_set(conn, keys::kCursorKey, key_tag));
  return changed;
}

Result<void> note_former_device_in(qarn_core::Conn& conn, std::string_view device_id) {
  const auto earlier = QARN_TRY(outbox::state_get(conn, outbox::keys::kDeviceId));
  if (!earlier || *earlier == device_id) return {};
  auto ids = former_devices_in_row(QARN_TRY(outbox::state_get(conn, keys::kFormerDevices)));
  std::erase_if(ids, [&](const std::string& id) { return id == *earlier || id == device_id; });
  ids.push_back(*earlier);
  if (ids.size() > kMaxFormerDevices) ids.erase(ids.begin(), ids.end() - kMaxFormerDevices);
  const std::string text = nlohmann::json(ids).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return outbox::state_set(conn, keys::kFormerDevices, text);
}

Result<void> forget_log_position_in(qarn_core::Conn& conn) {
  QARN_CHECK(selection::forget_cursor_in(conn));
  QARN_CHECK(conn.execute("DELETE FROM sync_parked"));
  QARN_CHECK(conn.execute("DELETE FROM sync_state WHERE key LIKE ?1 OR key LIKE ?3 OR key = ?2",
                          {"unreadable:%", "key_read", "opened_first:%"}));
  return {};
}

Result<void> the_log_was_replaced_in(qarn_core::Conn& conn) {
  QARN_CHECK(forget_log_position_in(conn));
  QARN_CHECK(blobs::forget_group_in(conn));
  const auto enabled = QARN_TRY(outbox::state_get(conn, outbox::keys::kEnabled));
  if (enabled) QARN_CHECK(outbox::mark_all_in(conn, true));
  return {};
}

}  // namespace qarn_sync::config
