#include "qarn_core/pipeline/turns.hpp"

#include <algorithm>

#include "qarn_core/library/ulid.hpp"
#include "qarn_core/text/unicode.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_core::pipeline::turns {

std::vector<repo::Turn> build(const std::vector<repo::WordRow>& rows, repo::TrackKind kind) {
  std::vector<repo::Turn> out;
  for (const auto& row : rows) {
    if (row.track_kind != kind) continue;
    if (!out.empty()) {
      auto& turn = out.back();
      // Compared in 128 bits: a gap between far-apart times must not wrap.
      const bool close = static_cast<__int128>(row.start_ms) - turn.end_ms <= kMaxGapMs;
      if (row.speaker_key == turn.speaker_key && close) {
        turn.text += ' ';
        turn.text += qarn_support::strip_controls(row.text, kTextControls);
        turn.end_ms = std::max(turn.end_ms, row.end_ms);
        continue;
      }
    }
    // The engine's words are stored as turns without control characters,
    // as imported text is.
    out.push_back(repo::Turn{new_id(), kind, row.speaker_key, row.start_ms, row.end_ms,
                             qarn_support::strip_controls(row.text, kTextControls)});
  }
  return out;
}

void sort_for_meeting(std::vector<repo::Turn>& turns) {
  std::ranges::stable_sort(turns, [](const repo::Turn& a, const repo::Turn& b) {
    return std::pair(a.start_ms, a.track_kind) < std::pair(b.start_ms, b.track_kind);
  });
}

}  // namespace qarn_core::pipeline::turns
