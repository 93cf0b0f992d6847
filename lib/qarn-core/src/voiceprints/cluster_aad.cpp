#include "qarn_core/voiceprints/cluster_aad.hpp"

#include <cstring>

namespace qarn_core::voiceprints {

std::vector<std::uint8_t> cluster_aad(std::string_view meeting_id, std::string_view speaker_key) {
  std::vector<std::uint8_t> out(kClusterAadLabel.size() + meeting_id.size() + 1 + speaker_key.size());
  auto* at = out.data();
  std::memcpy(at, kClusterAadLabel.data(), kClusterAadLabel.size());
  at += kClusterAadLabel.size();
  if (!meeting_id.empty()) std::memcpy(at, meeting_id.data(), meeting_id.size());
  at += meeting_id.size();
  *at++ = '\n';
  if (!speaker_key.empty()) std::memcpy(at, speaker_key.data(), speaker_key.size());
  return out;
}

}  // namespace qarn_core::voiceprints
