// Ask's full-text query over the library's transcript index: the turns that
// hold any keyword, best BM25 match first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_core/db/db.hpp"

namespace qarn_agent::brain::ask {

// How many hits a question gets across the library and within one meeting.
inline constexpr std::uint32_t kLibraryHits = 40;
inline constexpr std::uint32_t kMeetingHits = 200;

struct Hit {
  std::string meeting_id;
  std::string turn_id;
  friend bool operator==(const Hit&, const Hit&) = default;
};

// The turns matching `expression` (from `fts_any`), within one meeting when
// given, best first, ties by turn id; at most `limit`.
qarn_core::Result<std::vector<Hit>> search(const qarn_core::Db& db, std::string_view expression,
                                           const std::optional<std::string>& meeting_id, std::uint32_t limit);

}  // namespace qarn_agent::brain::ask
