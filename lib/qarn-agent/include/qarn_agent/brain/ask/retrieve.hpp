// Gathering the sources of one Ask question: from one meeting when the
// question names one, else from the whole library (the people it names,
// open follow-ups when it asks about them, transcript passages and meeting
// summaries), cut to the token budget and numbered. The Ask command runs it
// on the blocking pool, once per question; nothing is kept between calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_agent/brain/ask/sources.hpp"

namespace qarn_agent::brain::ask {

inline constexpr std::size_t kSummariesOffered = 6;

// The numbered sources that fit the budget; empty when nothing was found.
// Any library error ends the retrieval with that error.
qarn_core::Result<std::vector<Source>> retrieve(const qarn_core::Db& db, const AskQuery& query,
                                                const TokenBudget& sizes);

// The library-wide sources in priority order, not numbered: people, then
// follow-ups, then excerpts and summaries in turn. Without keywords nothing
// is read.
qarn_core::Result<std::vector<Source>> global_sources(const qarn_core::Db& db, std::string_view question,
                                                      const std::vector<std::string>& keywords);

// The best six meeting summaries for the keywords (title and summary
// scored), best first, then newest, then by id.
qarn_core::Result<std::vector<Source>> summary_sources(const qarn_core::Db& db,
                                                       const std::vector<std::string>& keywords);

}  // namespace qarn_agent::brain::ask
