// What storing a meeting's transcript writes: every track's word rows as
// transcription numbered them, and the turns of all tracks on one time line.
// The storing step runs this on the blocking pool before it replaces the
// meeting's transcript in one transaction.
#pragma once

#include <utility>
#include <vector>

#include "qarn_core/repo/transcript.hpp"

namespace qarn_core::pipeline {

struct StoredTranscript {
  std::vector<repo::WordRow> words;
  std::vector<repo::Turn> turns;
};

// Rows stay grouped by track in list order, unchanged; turns are built per
// track and sorted by (start, track kind: mic, system, mixed), stable, so
// turns that start together read microphone first.
StoredTranscript build_transcript(std::vector<std::pair<repo::TrackKind, std::vector<repo::WordRow>>> tracks);

}  // namespace qarn_core::pipeline
