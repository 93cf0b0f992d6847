// The sources of a question about one meeting: its summary and its whole
// transcript when they fit the budget; otherwise the summary, the passages
// around the best full-text hits, and then the rest of the transcript.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qarn_agent/brain/ask/sources.hpp"

namespace qarn_agent::brain::ask {

inline constexpr std::size_t kSummaryChars = 6000;

// `meeting_id` is trimmed. A meeting that is not there gives no sources.
// The list is in priority order, not yet cut to the budget.
qarn_core::Result<std::vector<Source>> scoped_sources(const qarn_core::Db& db, const std::string& meeting_id,
                                                      const std::vector<std::string>& keywords, std::uint64_t budget);

}  // namespace qarn_agent::brain::ask
