// The associated data that binds a sealed `cluster_embeddings` row to its
// meeting speaker. The voice vault seals and opens the cache with it, and sync
// builds the same bytes to open rows it carries to another device, so both
// must agree byte for byte on every device that shares voice data.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace qarn_core::voiceprints {

// Opens every cluster row's associated data, marking it as a cluster
// embedding rather than a voice sample. Every cached row on every device was
// sealed with it: it must never change.
inline constexpr std::string_view kClusterAadLabel = "qarnclu1";
static_assert(kClusterAadLabel.size() == 8);

// The label, the meeting id, one line feed, then the speaker key.
std::vector<std::uint8_t> cluster_aad(std::string_view meeting_id, std::string_view speaker_key);

}  // namespace qarn_core::voiceprints
