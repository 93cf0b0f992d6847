// Reading and writing set-up strings. Everything that passes through here
// may hold a device token or an invite key, so each working copy (the text
// without white space, the decoded JSON, the JSON written) is wiped before
// it is let go.
#include <sodium.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"
#include "qarn_sync/base64.hpp"
#include "qarn_sync/crypto.hpp"
#include "qarn_sync/invite.hpp"
#include "qarn_sync/setup_string.hpp"
#include "qarn_sync/transport.hpp"
#include "records/fields.hpp"

namespace qarn_sync::setup_string {
namespace {

constexpr std::string_view kScheme = "orvek-sync:";
constexpr std::size_t kShortestBytes = 11;
constexpr std::size_t kLongestBytes = 4096;
constexpr std::size_t kMaxDeviceIdBytes = 64;
constexpr std::size_t kMaxTokenBytes = 512;

void wipe(std::string& text) { sodium_memzero(text.data(), text.size()); }
void wipe(std::vector<std::uint8_t>& bytes) { sodium_memzero(bytes.data(), bytes.size()); }

// Every string of the tree overwritten, so the parsed copies of a token or
// key go with it.
void wipe(nlohmann::json& value) {
  if (value.is_string()) {
    wipe(value.get_ref<std::string&>());
  } else if (value.is_structured()) {
    for (auto& member : value) wipe(member);
  }
}

// Owns the parsed tree and wipes it however the parse ends.
struct WipedJson {
  nlohmann::json value;
  ~WipedJson() { wipe(value); }
};

std::string without_white_space(std::string_view text) {
  return qarn_support::replace_code_points(text, qarn_support::is_white_space);
}

const nlohmann::json* string_member(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? &*it : nullptr;
}

SyncError sentence(std::string_view text) { return SyncError::config(std::string(text)); }

bool printable_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 33 && c <= 126; });
}

Result<SetupString> read_invite(std::string relay_url, const nlohmann::json& object) {
  const auto* id = string_member(object, "i");
  const auto* key = string_member(object, "k");
  if (id == nullptr || key == nullptr || !invite::well_formed(id->get_ref<const std::string&>()))
    return std::unexpected(sentence(kInviteIncomplete));
  auto key_bytes = b64url(key->get_ref<const std::string&>());
  if (!key_bytes || key_bytes->size() != qarn_core::kKeyBytes) {
    if (key_bytes) wipe(*key_bytes);
    return std::unexpected(sentence(kInviteIncomplete));
  }
  Invite invite{.relay_url = std::move(relay_url),
                .invite_id = qarn_core::Secret(id->get_ref<const std::string&>()),
                .invite_key = qarn_core::Key(std::span<const std::uint8_t, qarn_core::kKeyBytes>(
                    key_bytes->data(), qarn_core::kKeyBytes))};
  wipe(*key_bytes);
  return SetupString(std::move(invite));
}

Result<SetupString> read_setup(std::string relay_url, const nlohmann::json& object) {
  const auto* id = string_member(object, "d");
  if (id == nullptr) return std::unexpected(not_one());
  const std::string_view device_id = qarn_support::trim(id->get_ref<const std::string&>());
  if (device_id.empty() || device_id.size() > kMaxDeviceIdBytes || !printable_ascii(device_id))
    return std::unexpected(sentence(kDeviceIdUnusable));
  const auto* token = string_member(object, "k");
  const std::string_view trimmed = token == nullptr ? std::string_view{} : qarn_support::trim(token->get_ref<const std::string&>());
  if (trimmed.empty() || trimmed.size() > kMaxTokenBytes) return std::unexpected(sentence(kTokenUnusable));
  return SetupString(Setup{.relay_url = std::move(relay_url), .device_id = std::string(device_id), .token = Token(trimmed)});
}

// A JSON string takes at most six bytes per byte ("\u00XX").
std::size_t json_room(const SetupString& string) {
  if (const auto* setup = std::get_if<Setup>(&string))
    return 64 + 6 * (setup->relay_url.size() + setup->device_id.size() + setup->token.text().size());
  const auto& invite = std::get<Invite>(string);
  return 128 + 6 * (invite.relay_url.size() + invite.invite_id.text().size());
}

Result<SetupString> read_body(std::string_view body) {
  auto bytes = b64url(body);
  if (!bytes) return std::unexpected(not_one());
  WipedJson json{nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false)};
  wipe(*bytes);
  if (json.value.is_discarded() || !json.value.is_object()) return std::unexpected(not_one());
  const auto* address = string_member(json.value, "u");
  if (address == nullptr) return std::unexpected(not_one());
  auto relay_url = QARN_TRY(check_relay_url(address->get_ref<const std::string&>()));
  const auto* kind = string_member(json.value, "t");
  if (kind == nullptr) return std::unexpected(not_one());
  if (*kind == "invite") return read_invite(std::move(relay_url), json.value);
  if (*kind == "setup") return read_setup(std::move(relay_url), json.value);
  return std::unexpected(sentence(kNewerVersion));
}

}  // namespace

SyncError not_one() { return sentence(kNotOne); }

std::optional<std::vector<std::uint8_t>> b64url(std::string_view text) {
  if (auto bytes = from_base64url(text, false)) return bytes;
  return from_base64url(text, true);
}

Result<SetupString> parse(std::string_view text) {
  std::string line = without_white_space(text);
  auto read = [&]() -> Result<SetupString> {
    if (line.size() < kShortestBytes || line.size() > kLongestBytes || !line.starts_with(kScheme))
      return std::unexpected(not_one());
    const std::string_view rest = std::string_view(line).substr(kScheme.size());
    if (!rest.starts_with("1:")) {
      if (rest.find(':') != std::string_view::npos) return std::unexpected(sentence(kNewerVersion));
      return std::unexpected(not_one());
    }
    return read_body(rest.substr(2));
  };
  auto result = read();
  wipe(line);
  return result;
}

std::string encode(const SetupString& string) {
  // Written by hand in key order (d or i, k, t, u) into one buffer, the
  // only copy of the secret to wipe.
  std::string json;
  // Room enough that the buffer never moves and leaves a copy behind.
  json.reserve(json_room(string));
  json += "{";
  if (const auto* setup = std::get_if<Setup>(&string)) {
    json += "\"d\":";
    records::append_json_string(json, setup->device_id);
    json += ",\"k\":";
    records::append_json_string(json, setup->token.text());
    json += ",\"t\":\"setup\",\"u\":";
    records::append_json_string(json, setup->relay_url);
  } else {
    const auto& invite = std::get<Invite>(string);
    std::string key = to_base64url(invite.invite_key.bytes());
    json += "\"i\":";
    records::append_json_string(json, invite.invite_id.text());
    json += ",\"k\":";
    records::append_json_string(json, key);
    json += ",\"t\":\"invite\",\"u\":";
    records::append_json_string(json, invite.relay_url);
    wipe(key);
  }
  json += "}";
  std::string text = std::string(kPrefix) + to_base64url(crypto::bytes_of(json));
  wipe(json);
  return text;
}

}  // namespace qarn_sync::setup_string
