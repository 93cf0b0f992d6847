// Transcript excerpts: the lines around the turns a full-text search found,
// cut into pieces, as sources ordered by how good their best hit was. Used
// by the library-wide gathering and by a question about one meeting.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "qarn_agent/brain/ask/sources.hpp"
#include "qarn_agent/brain/ask/transcript.hpp"

namespace qarn_agent::brain::ask {

// Line index to the rank of its best hit (0 = the best of the search).
using HitMap = std::unordered_map<std::size_t, std::size_t>;

struct ExcerptRange {
  std::size_t rank = 0;
  LineRange lines;
  friend bool operator==(const ExcerptRange&, const ExcerptRange&) = default;
};

// One meeting's hits of a library-wide search: turn id and rank, in rank
// order.
struct MeetingHits {
  std::string meeting_id;
  std::vector<std::pair<std::string, std::size_t>> hits;
};

// Each hit line with one line before and after, overlapping or touching
// windows merged, each window cut into pieces; ordered by (rank, first line).
std::vector<ExcerptRange> excerpts_around(std::span<const Line> lines, const HitMap& hits);

// The `Excerpt` source over a non-empty run of lines.
Source excerpt(const std::string& meeting_id, const Meta& meta, std::span<const Line> lines);

// Every meeting's excerpts around its hits, all ordered by rank (pieces of
// one meeting sharing a rank keep their line order). A meeting that is gone
// is passed over.
qarn_core::Result<std::vector<Source>> global_excerpts(const qarn_core::Db& db, const std::vector<MeetingHits>& groups,
                                                       const PeopleNames& names, Metas& metas);

}  // namespace qarn_agent::brain::ask
