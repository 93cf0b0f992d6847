// Word relabelling: joins recognition and diarization. Every stored word of a
// track gets the key of the speaker talking when it was said; a microphone
// word inside an echo cluster's talk that repeats a system-audio word is
// dropped. The speaker stage relabels after renumbering keys, and first finds
// the silent speakers (kept clusters that would receive no word) the same way.
#pragma once

#include <set>
#include <span>
#include <string>
#include <vector>

#include "pipeline/speakers/records.hpp"
#include "qarn_core/pipeline/merge.hpp"

namespace qarn_core::pipeline::speakers {

// A word this close to a speaker's talk still goes to that speaker.
inline constexpr std::int64_t kNearSpanMs = 1000;

// One track's rows, in idx order, with new speaker keys and renumbered.
// `kept` are the speakers of the track with their keys; `dropped` the plans
// of its clusters that are no speaker of their own (echoes).
std::vector<repo::WordRow> relabel_words(std::vector<repo::WordRow> rows, repo::TrackKind kind,
                                         std::span<const SpeakerPlan> kept, std::span<const SpeakerPlan> dropped,
                                         const merge::SystemCopies& copies);

// What silent-speaker detection needs of the stage's input.
struct SilentInput {
  std::vector<repo::TrackKind> kinds;  // the run's tracks, in processing order
  std::vector<Clustered> kept;
  std::vector<Clustered> echoes;
  std::vector<SpeakerPlan> echo_plans;
};

// The keys of kept clusters that no word of the meeting would carry. A track
// without stored words has no silent speakers.
std::set<std::string> silent_keys(const std::vector<repo::WordRow>& rows, const SilentInput& input);

}  // namespace qarn_core::pipeline::speakers
