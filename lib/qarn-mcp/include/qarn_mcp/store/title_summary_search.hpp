// The first half of the meeting search: meetings whose title, or else
// summary, holds every group of the query, newest first. Titles and
// summaries are not in the full-text index, so they are matched here, word
// by word, with the rules of search_terms.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_mcp/store/search_terms.hpp"
#include "qarn_mcp/store/views.hpp"

namespace qarn_mcp::store::meetings {

// The meetings in scope (parameter 1: a JSON array of ids, or NULL for all),
// newest first, with their summaries only when `summaries` is set.
std::string title_summary_statement(bool summaries);

// At most `limit` hits of `statement`'s rows, each meeting at most once: in
// its title when `titles` is set and the title matches, else in its summary,
// shown as an excerpt. `groups` is not empty.
qarn_core::Result<std::vector<SearchItem>> title_summary_hits(const qarn_core::Db& db, const std::string& statement,
                                                              const std::optional<std::string>& scope, bool titles,
                                                              const std::vector<TermGroup>& groups,
                                                              std::uint32_t limit);

}  // namespace qarn_mcp::store::meetings
