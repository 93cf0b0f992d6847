// The gallery of stored voices that clusters are identified against. The
// voice store decrypts `voice_samples` rows of one embedding space into
// `GallerySample`s; speaker attribution and naming build a `Gallery` from them
// for each identification, and assignment and the sample decision score
// clusters against it.
//
// Each owner's samples are pooled into at most four centroid variants, never
// mixing channels, so that one owner heard through a headset and through the
// laptop's speakers keeps a centroid for each.
#pragma once

#include <cstdint>
#include <map>
#include <span>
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

// One centroid of an owner's voice.
struct Variant {
  std::vector<float> centroid;  // a unit vector, or zeros
  std::uint64_t count = 0;      // samples pooled into it
  float weight = 0;             // the sum of their weights
  Channel channel = Channel::Mic;
};

// A variant while samples are still joining it.
struct Building {
  std::vector<double> sum;  // weighted sum of the samples' unit vectors
  double weight = 0;
  std::uint64_t count = 0;
  Channel channel = Channel::Mic;  // only samples of this channel join

  // The unit vector of `sum` rounded to f32; zeros when the sum is unusable.
  std::vector<float> centroid() const;
};

// One owner's voice score for one cluster.
struct Candidate {
  OwnerRef owner;
  float score = 0;
  bool same_channel = false;  // the score came from a variant of the cluster's channel
};

struct Gallery {
  // Every sample given, unusable ones too, by owner, then `created_at`, then id.
  std::vector<GallerySample> samples;
  // Owners with at least one variant; the lists are never empty.
  std::map<OwnerRef, std::vector<Variant>> variants;

  static Gallery from_samples(std::vector<GallerySample> samples);

  // One candidate per owner, best score first, ties by owner.
  std::vector<Candidate> score(std::span<const float> embedding, Channel channel) const;
};

// The variants of one owner's samples; empty when none is usable.
std::vector<Variant> build_variants(std::span<const GallerySample> samples);

}  // namespace qarn_identity::gallery
