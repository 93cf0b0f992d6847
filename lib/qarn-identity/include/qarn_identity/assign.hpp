// Exclusive assignment: decides for every cluster of one meeting at once who
// it is. No owner goes to two clusters of a meeting; the pairing with the
// greatest summed evidence wins, and a pairing is applied without asking only
// when the voice, its margin over the runner-up and its lead over the
// meeting's other clusters are all clear. A cluster no owner can take gets a
// fresh "Unknown-NNNN" label. Speaker staging is the caller; it stores
// speakers, samples and questions from the result.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qarn_identity/broken_invariant.hpp"
#include "qarn_identity/channel.hpp"
#include "qarn_identity/gallery.hpp"
#include "qarn_identity/owner.hpp"
#include "qarn_identity/score.hpp"

namespace qarn_identity::assign {

// Clusters with less speech than this are too thin to match.
inline constexpr std::uint64_t kMinMatchSpeechMs = 15000;

struct ClusterInput {
  std::string speaker_key;  // such as "mic:0"
  std::vector<float> embedding;  // the cluster's centroid voice
  std::uint64_t speech_ms = 0;
  Channel channel = Channel::Mic;
};

enum class Decision : std::uint8_t {
  Short,        // too little speech: not matched
  Decided,      // matched and every threshold passed: apply without asking
  Undecided,    // matched exclusively, but only a suggestion
  NewIdentity,  // no owner could take it: a new unnamed identity
};

struct Assignment {
  std::string speaker_key;
  std::optional<Assignee> assignee;  // absent for `Short`
  // The strongest other owner: the voice runner-up for a match, the best
  // candidate for a new identity.
  std::optional<OwnerRef> rival;
  std::uint64_t speech_ms = 0;
  float score = 0;   // fused score of the assignee; 0 unless matched
  float voice = 0;   // voice similarity of the assignee; 0 unless matched
  float margin = 0;  // voice margin over the runner-up; 0 unless matched
  bool same_channel = false;
  Decision decision = Decision::Short;
  friend bool operator==(const Assignment&, const Assignment&) = default;
};

// One assignment per cluster, in the order given. Fails only on a bug.
std::expected<std::vector<Assignment>, BrokenInvariant> assign(std::span<const ClusterInput> clusters,
                                                               const gallery::Gallery& gallery,
                                                               const score::Hints& hints);

}  // namespace qarn_identity::assign
