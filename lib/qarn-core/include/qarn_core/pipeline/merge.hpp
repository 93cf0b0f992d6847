// Word rows of a meeting's tracks as the transcription pipeline stores them:
// the engine's words of one track become numbered rows, microphone words that
// are the far side of a call heard through the loudspeakers are dropped, and
// so are microphone words spoken while dictation was typing elsewhere.
//
// A recorded meeting runs `to_rows` per track, then `dedup_bleed` when it has
// both tracks, then `drop_spans`; every track's rows stay in (start, end)
// order with idx 0..n-1 after each step.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qarn_core/repo/transcript.hpp"
#include "qarn_engine_proto/types.hpp"

namespace qarn_core::pipeline::merge {

// No stored word lasts longer than this: the engine sometimes stretches a
// word over the silence after it.
inline constexpr std::int64_t kMaxWordMs = 2500;
// A microphone word copies a system-audio word starting this close to it.
inline constexpr std::int64_t kCopyWindowMs = 300;
inline constexpr double kCopySimilarity = 0.9;

// One track's words, sorted by (start, end) and numbered from 0, each with the
// given speaker key. Times are capped to the stored range and a word's end is
// kept between its start and start + 2500 ms; a confidence that is not finite
// is dropped.
std::vector<repo::WordRow> to_rows(std::vector<qarn_engine_proto::Word> words, repo::TrackKind kind,
                                   std::string_view speaker_key);

// The system-audio words indexed by start, for asking whether a microphone
// word is a copy of one: similar letters (Jaro-Winkler at least 0.9) starting
// within 300 ms.
class SystemCopies {
 public:
  explicit SystemCopies(const std::vector<repo::WordRow>& rows);
  bool has(const repo::WordRow& row) const;

 private:
  struct Entry {
    std::int64_t start_ms = 0;
    std::u32string letters;
  };
  std::vector<Entry> entries_;
};

// The Jaro-Winkler similarity of two letter sequences (prefix scale 0.1, at
// most four prefix letters).
double jaro_winkler(std::u32string_view a, std::u32string_view b);

// The microphone rows that are not copies of system-audio rows, renumbered.
std::vector<repo::WordRow> dedup_bleed(std::vector<repo::WordRow> mic, const std::vector<repo::WordRow>& system);

// The rows without the microphone words whose midpoint lies inside a span
// (both ends included); renumbered when any was removed.
std::vector<repo::WordRow> drop_spans(std::vector<repo::WordRow> rows,
                                      const std::vector<std::pair<std::uint64_t, std::uint64_t>>& spans);

}  // namespace qarn_core::pipeline::merge
