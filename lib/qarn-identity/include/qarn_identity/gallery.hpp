// The gallery of stored voices that clusters are identified against. The
// voice store decrypts `voice_samples` rows of one embedding space into
// `GallerySample`s and hands them here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qarn_identity/channel.hpp"
#include "qarn_identity/owner.hpp"

namespace qarn_identity::gallery {

struct GallerySample {
  std::string id;  // the sample's row id
  std::vector<float> embedding;
  std::string meeting_id;  // empty when the row has none
  std::string cluster_key;
  OwnerRef owner;  // an identity carries its current label
  std::int64_t created_at = 0;  // Unix ms; 0 when the row has none
  float weight = 0;  // how much it counts when centroids are built
  SampleSource source = SampleSource::Auto;
  Channel channel = Channel::Mic;
};

}  // namespace qarn_identity::gallery
