// Libraries of meetings for the core benchmarks: every meeting has 100 words
// in ten turns, stored as word rows and turns, drawn from a vocabulary of 20,000 with the long tail of real
// speech (the word of rank r is said about 1/r as often as the most common),
// so that a search term matches many turns or few as in a real library.
// The same meeting number always gets the same words.
#pragma once

#include <fmt/core.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/ulid.hpp"
#include "qarn_core/repo/transcript.hpp"

namespace qarn_core::bench {

inline constexpr int kWordsPerMeeting = 100;
inline constexpr int kWordsPerTurn = 10;
inline constexpr int kVocabulary = 20'000;

// The word of rank r (0 the most common) is "word<r>".
inline std::string spoken(int meeting, int turn) {
  static const std::vector<double> cumulative = [] {
    std::vector<double> sums(kVocabulary);
    double sum = 0;
    for (int r = 0; r < kVocabulary; ++r) sums[r] = sum += 1.0 / (r + 1);
    return sums;
  }();
  // The generator's raw output, unlike the standard distributions, is the
  // same with every standard library.
  std::mt19937_64 draw(static_cast<std::uint64_t>(meeting) * kWordsPerMeeting + static_cast<std::uint64_t>(turn));
  std::string text;
  for (int w = 0; w < kWordsPerTurn; ++w) {
    const double at = static_cast<double>(draw() >> 11) * 0x1p-53 * cumulative.back();
    const auto rank = std::upper_bound(cumulative.begin(), cumulative.end(), at) - cumulative.begin();
    text += fmt::format("word{} ", std::min<std::ptrdiff_t>(rank, kVocabulary - 1));
  }
  return text;
}

inline std::vector<repo::Turn> transcript(int meeting) {
  std::vector<repo::Turn> turns;
  for (int t = 0; t < kWordsPerMeeting / kWordsPerTurn; ++t)
    turns.push_back(repo::Turn{.id = new_id(), .track_kind = repo::TrackKind::Mic, .speaker_key = "you",
                               .start_ms = t * 1000, .end_ms = t * 1000 + 900, .text = spoken(meeting, t)});
  return turns;
}

// The recognised words behind the turns, as a real transcript stores them
// beside its turns: one row per word of each turn, numbered along the track,
// timed inside its turn, with a confidence and the turn's speaker.
inline std::vector<repo::WordRow> words_of(const std::vector<repo::Turn>& turns) {
  std::vector<repo::WordRow> words;
  for (const auto& turn : turns) {
    std::int64_t at = turn.start_ms;
    std::istringstream spoken_words(turn.text);
    for (std::string word; spoken_words >> word; at += 90)
      words.push_back(repo::WordRow{.track_kind = turn.track_kind, .idx = static_cast<std::int64_t>(words.size()),
                                    .start_ms = at, .end_ms = at + 80, .text = std::move(word), .conf = 0.9f,
                                    .speaker_key = turn.speaker_key});
  }
  return words;
}

inline Result<std::string> add_meeting(Conn& conn) {
  std::string id = new_id();
  QARN_CHECK(conn.execute(
      "INSERT INTO meetings (id, started_at, source, origin_device, status, created_at, updated_at) "
      "VALUES (?1, 1000, 'import', 'bench', 'ready', 1, 1)",
      {id}));
  return id;
}

struct Library {
  Db db;
  std::string last;  // the meeting added last; empty when the file was there before
};

// The library database at `path`. A new one is filled with `meetings`
// meetings in one transaction: the fill is the set-up, not what is measured.
inline Result<Library> open_library(const std::filesystem::path& path, int meetings) {
  std::error_code ec;
  const bool fresh = !std::filesystem::exists(path, ec);
  Library library{QARN_TRY(Db::open(path)), {}};
  if (!fresh) return library;
  library.last = QARN_TRY(library.db.with_tx([&](Conn& conn) -> Result<std::string> {
    std::string last;
    for (int m = 0; m < meetings; ++m) {
      last = QARN_TRY(add_meeting(conn));
      const auto turns = transcript(m);
      QARN_CHECK(repo::TranscriptRepo::replace_in(conn, last, words_of(turns), turns));
    }
    return last;
  }));
  return library;
}

}  // namespace qarn_core::bench
