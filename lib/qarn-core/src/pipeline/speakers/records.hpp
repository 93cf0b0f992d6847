// The records one speaker attribution run passes between its steps: a
// cluster's plan (when it talks, what is sent for its voice, how much clean
// talk it has) and the cluster ready for matching, with its embedding.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "qarn_core/repo/tracks.hpp"

namespace qarn_core::pipeline::speakers {

// (start, end) in milliseconds from the start of the recording.
using Span = std::pair<std::uint64_t, std::uint64_t>;

struct SpeakerPlan {
  std::string key;                // the provisional speaker key, by plan order
  std::vector<Span> spans;        // the cluster's turns merged: ascending, disjoint
  std::vector<Span> embed_spans;  // its longest solo stretches, at most 120000 ms together
  std::uint64_t talk_ms = 0;      // clean talk: solo stretches of at least 1500 ms, summed
  repo::TrackKind kind = repo::TrackKind::Mic;
  friend bool operator==(const SpeakerPlan&, const SpeakerPlan&) = default;
};

// A plan list: (cluster id, plan) in plan order.
using PlanList = std::vector<std::pair<std::uint32_t, SpeakerPlan>>;

// A cluster ready for matching: its key is the speaker key, its kind the
// channel it was heard on; the embedding is empty when it has none.
struct Clustered {
  SpeakerPlan plan;
  std::vector<float> embedding;
};

}  // namespace qarn_core::pipeline::speakers
