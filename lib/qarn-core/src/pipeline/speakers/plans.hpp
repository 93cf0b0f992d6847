// Speaker plans: one per diarization cluster of a track, saying when the
// cluster talks, which provisional key it gets (clusters are numbered by who
// talks first), where it talks alone, which of those stretches go to the
// engine for its voice embedding and how much clean talk it has. The run
// plans every track, plans again after folding, and builds the meeting's
// speakers from the plans.
#pragma once

#include <vector>

#include "pipeline/speakers/records.hpp"
#include "qarn_engine_proto/types.hpp"

namespace qarn_core::pipeline::speakers {

// Solo talk shorter than this says too little about a voice to count.
inline constexpr std::uint64_t kMinSoloMs = 1500;
// The most audio one embedding request carries.
inline constexpr std::uint64_t kEmbedBudgetMs = 120000;

// The plan list of a track, in plan order. Turns of length 0 are ignored, so
// a cluster with no turn of positive length gets no plan.
PlanList plan_track_ids(repo::TrackKind kind, const std::vector<qarn_engine_proto::DiarTurn>& turns);

// Sorted by (start, end); overlapping and touching spans merged. Spans of
// length 0 are kept (merged into a neighbour they touch, or alone): stored
// spans must never lose an entry.
std::vector<Span> merge_intervals(std::vector<Span> spans);

// The summed length of the intersection of two sorted, disjoint span lists.
std::uint64_t shared_ms(const std::vector<Span>& a, const std::vector<Span>& b);

}  // namespace qarn_core::pipeline::speakers
