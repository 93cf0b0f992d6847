#include "qarn_core/pipeline/store.hpp"

#include <algorithm>
#include <iterator>

#include "qarn_core/pipeline/turns.hpp"

namespace qarn_core::pipeline {

StoredTranscript build_transcript(std::vector<std::pair<repo::TrackKind, std::vector<repo::WordRow>>> tracks) {
  StoredTranscript out;
  for (auto& [kind, rows] : tracks) {
    auto turns = turns::build(rows, kind);
    std::ranges::move(turns, std::back_inserter(out.turns));
    std::ranges::move(rows, std::back_inserter(out.words));
  }
  turns::sort_for_meeting(out.turns);
  return out;
}

}  // namespace qarn_core::pipeline
