// Cross-track echoes at the speaker level: a microphone cluster that sounds
// like a system-audio cluster and talks at the same time is the far side
// heard through the loudspeakers, not a person in the room. The stage driver
// runs the gate once per run over all clusters; the speaker stage and silent
// speaker detection build the copy index of a meeting's stored words here.
#pragma once

#include <utility>
#include <vector>

#include "pipeline/speakers/records.hpp"
#include "qarn_core/pipeline/merge.hpp"

namespace qarn_core::pipeline::speakers {

// A microphone cluster this similar to a system cluster...
inline constexpr float kEchoSimilarity = 0.7f;
// ...and talking this long at the same time is its echo.
inline constexpr std::uint64_t kEchoSharedMs = 1000;

// The copy index of the system-audio rows among a meeting's stored rows.
merge::SystemCopies system_copies(const std::vector<repo::WordRow>& rows);

struct EchoSplit {
  std::vector<Clustered> kept;
  std::vector<Clustered> echoes;
};

// Splits the clusters, each part in input order. Mixed and system clusters
// and microphone clusters without an embedding are always kept.
EchoSplit echo_gate(std::vector<Clustered> clusters);

}  // namespace qarn_core::pipeline::speakers
