// The invite payload: written, sealed under the invite key, opened and
// checked into the new device's configuration.
#include <fmt/core.h>
#include <sodium.h>

#include <algorithm>

#include "qarn_sync/base64.hpp"
#include "qarn_sync/crypto.hpp"
#include "qarn_sync/invite.hpp"
#include "records/fields.hpp"

namespace qarn_sync::invite {
namespace {

constexpr std::string_view kInvitePayloadRecord = "invite payload";

bool base64url_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// A missing text reads as empty; one of another type fails the read.
Result<std::string> optional_text(std::string_view key, const nlohmann::json& value) {
  if (value.is_null()) return std::string();
  return records::text_of(kInvitePayloadRecord, key, value);
}

Result<qarn_core::Secret> optional_secret(std::string_view key, nlohmann::json& value) {
  if (value.is_null()) return qarn_core::Secret(std::string_view{});
  return records::secret_of(kInvitePayloadRecord, key, value);
}

SyncError not_opened() { return config(kNotOpened); }

// The payload's values checked, the key decoded: the configuration.
Result<SyncConfig> usable(const Payload& payload, std::string_view relay_url) {
  if (payload.v == 0) return std::unexpected(not_opened());
  if (payload.v > 1) return std::unexpected(config(kNewerVersion));
  const std::string_view id = payload.device_id;
  if (id.empty() || id.size() > 64 || !std::all_of(id.begin(), id.end(), base64url_char))
    return std::unexpected(not_opened());
  const auto token = payload.token.text();
  if (token.empty() || token.size() > kMaxTokenBytes) return std::unexpected(not_opened());
  auto key = from_base64(payload.sync_key.text());
  if (!key || key->size() != qarn_core::kKeyBytes) {
    if (key) sodium_memzero(key->data(), key->size());
    return std::unexpected(not_opened());
  }
  qarn_core::Key sync_key(std::span<const std::uint8_t, qarn_core::kKeyBytes>(key->data(), qarn_core::kKeyBytes));
  sodium_memzero(key->data(), key->size());
  return SyncConfig::self_hosted(std::string(relay_url), std::string(id), Token(token), std::move(sync_key));
}

}  // namespace

bool well_formed(std::string_view invite_id) {
  return invite_id.size() == kInviteIdChars && std::all_of(invite_id.begin(), invite_id.end(), base64url_char);
}

SyncError config(std::string_view sentence) { return SyncError::config(std::string(sentence)); }

SyncError bad_reply() { return SyncError::protocol(std::string(kBadReply)); }

qarn_core::Secret write_payload(const Payload& payload) {
  std::string out;
  // Room enough that the buffer never moves and leaves a copy behind; a
  // JSON string takes at most six bytes per byte.
  out.reserve(96 + 6 * (payload.device_id.size() + payload.token.text().size() + payload.name.size() +
                        payload.sync_key.text().size()));
  out += fmt::format("{{\"v\":{},\"device_id\":", payload.v);
  records::append_json_string(out, payload.device_id);
  out += ",\"token\":";
  records::append_json_string(out, payload.token.text());
  out += ",\"name\":";
  records::append_json_string(out, payload.name);
  out += ",\"sync_key\":";
  records::append_json_string(out, payload.sync_key.text());
  out += "}";
  return records::into_secret(out);
}

Result<Payload> read_payload(std::string_view text) {
  auto fields = QARN_TRY(records::read_fields(kInvitePayloadRecord, text,
                                              {{"v"},
                                               {"device_id", true},
                                               {"token", true},
                                               {"name", true},
                                               {"sync_key", true}}));
  Payload payload;
  payload.v = QARN_TRY(records::u32_of(kInvitePayloadRecord, "v", fields[0]));
  payload.device_id = QARN_TRY(optional_text("device_id", fields[1]));
  payload.token = QARN_TRY(optional_secret("token", fields[2]));
  payload.name = QARN_TRY(optional_text("name", fields[3]));
  payload.sync_key = QARN_TRY(optional_secret("sync_key", fields[4]));
  return payload;
}

std::vector<std::uint8_t> seal_payload(const qarn_core::Key& invite_key, std::string_view invite_id,
                                       std::span<const std::uint8_t> payload) {
  return crypto::seal(invite_key, payload, crypto::bytes_of(invite_id));
}

Result<SyncConfig> open_payload(const qarn_core::Key& invite_key, std::string_view invite_id,
                                std::string_view relay_url, std::span<const std::uint8_t> sealed) {
  // The opened bytes are a Secret: wiped whatever happens next.
  auto plain = crypto::open(invite_key, sealed, crypto::bytes_of(invite_id));
  if (!plain) return std::unexpected(not_opened());
  auto payload = read_payload(plain->text());
  if (!payload) return std::unexpected(not_opened());
  return usable(*payload, relay_url);
}

}  // namespace qarn_sync::invite
