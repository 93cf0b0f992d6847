// The voice wire form. Voice samples and cluster embeddings are sealed on
// this device with its own voice key, which never leaves it. Before a voice
// op is sent each voice row is opened with that key and sealed again with
// the group's sync key (the wire form: one "sealed" column in place of
// "nonce" and "ciphertext"); a received one is converted back under the
// receiving device's own voice key (the local form). Outbox rows and parked
// ops keep the local form.
//
// On the wire a row is sealed with the voice label, its table name and a
// line feed before its local associated data, so a sealed value copied into
// another table or another row does not open.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "qarn_core/keys/keystore.hpp"
#include "qarn_sync/entity_kind.hpp"
#include "qarn_sync/error.hpp"
#include "qarn_sync/ops.hpp"

namespace qarn_sync::voicewire {

// Opens the wire form's associated data on every device: it must never change.
inline constexpr std::string_view kVoiceLabel = "qarn-voicewire\n";
static_assert(kVoiceLabel.size() == 15);

// True for voice_sample and meeting_voice.
bool carries_voice(EntityKind kind);

// What the voice vault seals the row with: a sample's id, or the cluster
// associated data of a cluster embedding's meeting and speaker. Protocol
// "a voice row of {table} lacks its {column}" when a column is not text.
Result<std::vector<std::uint8_t>> local_aad(std::string_view table, const nlohmann::json& row);

// A copy of `op` in wire form; `op` is left as it was. Ops of other kinds and
// tombstones come back unchanged.
Result<Op> to_wire(const Op& op, const qarn_core::Key& local_key, const qarn_core::Key& sync_key);
// A copy of a received `op` in local form, sealed with this device's key.
Result<Op> to_local(const Op& op, const qarn_core::Key& sync_key, const qarn_core::Key& local_key);

}  // namespace qarn_sync::voicewire
