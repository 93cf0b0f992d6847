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
  std::ranges::stable_sort(out.turns, [](const repo::Turn& a, const repo::Turn& b) {
    return std::pair(a.start_ms, static_cast<int>(a.track_kind)) < std::pair(b.start_ms, static_cast<int>(b.track_kind));
  });
  return out;
}

}  // namespace qarn_core::pipeline
