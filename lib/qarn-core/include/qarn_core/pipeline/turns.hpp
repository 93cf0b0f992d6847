// The transcript's speaker turns: consecutive words of one track and one
// speaker key, joined while the pauses between them stay short. The pipeline
// builds them when it first stores a transcript; speaker attribution and the
// speaker repairs rebuild them after changing word keys.
#pragma once

#include <cstdint>
#include <vector>

#include "qarn_core/repo/transcript.hpp"

namespace qarn_core::pipeline::turns {

// A pause longer than this after a turn's end starts a new turn.
inline constexpr std::int64_t kMaxGapMs = 1000;

// The turns of the rows of `kind`, in row order, each with a new id.
std::vector<repo::Turn> build(const std::vector<repo::WordRow>& rows, repo::TrackKind kind);

// The turns of all tracks as one transcript: by start, and at the same
// millisecond by track kind (microphone first); stable otherwise.
void sort_for_meeting(std::vector<repo::Turn>& turns);

}  // namespace qarn_core::pipeline::turns
