#include "qarn_sync/voicewire.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "qarn_core/voiceprints/cluster_aad.hpp"
#include "qarn_sync/base64.hpp"
#include "qarn_sync/crypto.hpp"

namespace qarn_sync::voicewire {
namespace {

using nlohmann::json;

constexpr std::string_view kNonce = "nonce";
constexpr std::string_view kCiphertext = "ciphertext";
constexpr std::string_view kSealed = "sealed";

std::string_view voice_table(EntityKind kind) {
  return kind == EntityKind::VoiceSample ? "voice_samples" : "cluster_embeddings";
}

SyncError lacks_sealed_data() { return SyncError::protocol("a voice row lacks its sealed data"); }

std::optional<std::vector<std::uint8_t>> base64_column(const json& row, std::string_view column) {
  auto it = row.find(column);
  if (it == row.end() || !it->is_string()) return std::nullopt;
  return from_base64(it->get_ref<const std::string&>());
}

std::vector<std::uint8_t> wire_aad(std::string_view table, std::span<const std::uint8_t> local) {
  std::vector<std::uint8_t> out(kVoiceLabel.size() + table.size() + 1 + local.size());
  auto at = std::copy(kVoiceLabel.begin(), kVoiceLabel.end(), out.begin());
  at = std::copy(table.begin(), table.end(), at);
  *at++ = '\n';
  std::copy(local.begin(), local.end(), at);
  return out;
}

// Local form → wire form, one row.
Result<void> row_to_wire(std::string_view table, json& row, const qarn_core::Key& local_key,
                         const qarn_core::Key& sync_key) {
  if (!row.is_object()) return std::unexpected(SyncError::protocol("a voice row is not an object"));
  const auto local = QARN_TRY(local_aad(table, row));
  auto nonce = base64_column(row, kNonce);
  if (!nonce) return std::unexpected(lacks_sealed_data());
  if (nonce->size() != crypto::kNonceBytes) return std::unexpected(SyncError::sealed());
  auto ciphertext = base64_column(row, kCiphertext);
  if (!ciphertext) return std::unexpected(lacks_sealed_data());
  std::vector<std::uint8_t> sealed = std::move(*nonce);
  sealed.insert(sealed.end(), ciphertext->begin(), ciphertext->end());
  // The plaintext lives only in this Secret, which wipes it on every way out.
  const auto plain = QARN_TRY(crypto::open(local_key, sealed, local));
  const auto resealed = crypto::seal(sync_key, plain.bytes(), wire_aad(table, local));
  row.erase(std::string(kNonce));
  row.erase(std::string(kCiphertext));
  row[std::string(kSealed)] = to_base64(resealed);
  return {};
}

// Wire form → local form, one row.
Result<void> row_to_local(std::string_view table, json& row, const qarn_core::Key& sync_key,
                          const qarn_core::Key& local_key) {
  if (!row.is_object()) return std::unexpected(SyncError::protocol("a voice row is not an object"));
  if (row.contains(kNonce) || row.contains(kCiphertext))
    return std::unexpected(SyncError::protocol("a voice op carries a device's own seal"));
  const auto local = QARN_TRY(local_aad(table, row));
  auto sealed = base64_column(row, kSealed);
  if (!sealed) return std::unexpected(lacks_sealed_data());
  const auto plain = QARN_TRY(crypto::open(sync_key, *sealed, wire_aad(table, local)));
  const auto resealed = crypto::seal(local_key, plain.bytes(), local);
  const std::span<const std::uint8_t> all(resealed);
  row.erase(std::string(kSealed));
  row[std::string(kNonce)] = to_base64(all.first(crypto::kNonceBytes));
  row[std::string(kCiphertext)] = to_base64(all.subspan(crypto::kNonceBytes));
  return {};
}

// Runs `convert` over the voice rows of a copy of `op`.
template <class Convert>
Result<Op> converted(const Op& op, Convert&& convert) {
  Op copy = op;
  json* data = copy.body.data();
  if (!carries_voice(op.entity) || data == nullptr) return copy;
  auto tables = data->is_object() ? data->find("tables") : data->end();
  if (!data->is_object() || tables == data->end() || !tables->is_object())
    return std::unexpected(SyncError::protocol("a voice op has no tables"));
  const auto table = voice_table(op.entity);
  auto rows = tables->find(table);
  if (rows == tables->end() || !rows->is_array()) return copy;
  // A failure returns before the copy is handed back: nothing converts.
  for (auto& row : *rows) QARN_CHECK(convert(table, row));
  return copy;
}

}  // namespace

bool carries_voice(EntityKind kind) { return kind == EntityKind::VoiceSample || kind == EntityKind::MeetingVoice; }

Result<std::vector<std::uint8_t>> local_aad(std::string_view table, const json& row) {
  auto text = [&](std::string_view column) -> const std::string* {
    auto it = row.find(column);
    return it != row.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
  };
  auto lacks = [&](std::string_view column) {
    return std::unexpected(SyncError::protocol(fmt::format("a voice row of {} lacks its {}", table, column)));
  };
  if (table == "voice_samples") {
    const auto* id = text("id");
    if (id == nullptr) return lacks("id");
    return std::vector<std::uint8_t>(id->begin(), id->end());
  }
  const auto* meeting_id = text("meeting_id");
  if (meeting_id == nullptr) return lacks("meeting_id");
  const auto* speaker_key = text("speaker_key");
  if (speaker_key == nullptr) return lacks("speaker_key");
  return qarn_core::voiceprints::cluster_aad(*meeting_id, *speaker_key);
}

Result<Op> to_wire(const Op& op, const qarn_core::Key& local_key, const qarn_core::Key& sync_key) {
  return converted(op, [&](std::string_view table, json& row) { return row_to_wire(table, row, local_key, sync_key); });
}

Result<Op> to_local(const Op& op, const qarn_core::Key& sync_key, const qarn_core::Key& local_key) {
  return converted(op,
                   [&](std::string_view table, json& row) { return row_to_local(table, row, sync_key, local_key); });
}

}  // namespace qarn_sync::voicewire
