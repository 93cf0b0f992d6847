// A meeting's transcript as Ask shows it to the model: one timed,
// speaker-labelled line per turn, and runs of lines cut into pieces small
// enough to be one source each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "qarn_agent/brain/folder/grammar.hpp"
#include "qarn_core/db/db.hpp"

namespace qarn_agent::brain::ask {

inline constexpr std::size_t kTurnTextChars = 1500;
// A piece holds lines of at most this many characters (each with its line
// feed), unless one line alone is longer.
inline constexpr std::size_t kPieceChars = 4000;

struct Line {
  std::string turn_id;
  std::string line;  // "[m:ss] Label: text"
  std::uint64_t start_ms = 0;  // negative starts as 0
  friend bool operator==(const Line&, const Line&) = default;
};

// Lines [first, end) of a list.
struct LineRange {
  std::size_t first = 0;
  std::size_t end = 0;
  friend bool operator==(const LineRange&, const LineRange&) = default;
};

// Person id to the one-line name.
using PeopleNames = std::unordered_map<std::string, std::string>;

// "Unknown", "Others" and "You" for those keys; else "Speaker N", or
// "Speaker" without an ordinal. The notes folder labels speakers alike.
using folder::speaker_label;

// The meeting's turns in transcript order, each labelled with the settled
// person's name, else its speaker number.
qarn_core::Result<std::vector<Line>> transcript_lines(const qarn_core::Db& db, const std::string& meeting_id,
                                                      const PeopleNames& names);

// Consecutive ranges over `lines` that cover them all, each within
// `kPieceChars` unless a single line is longer.
std::vector<LineRange> pieces(std::span<const Line> lines);

}  // namespace qarn_agent::brain::ask
