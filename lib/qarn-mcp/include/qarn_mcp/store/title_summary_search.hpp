// The first half of the meeting search: meetings whose title, or else
// summary, holds every group of the query, newest first, matched word by
// word with the rules of search_terms.hpp. The words index of titles and
// summaries (meeting_text_fts) narrows which meetings are read; it analyzes
// text as the matching does, and every meeting it finds is matched again
// here for the spans to show.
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

// Where meeting hits are looked for; at least one is set.
struct TextFields {
  bool titles = true;
  bool summaries = true;
};

// The meetings searched: a JSON array of ids, or none for all of them.
using Scope = std::optional<std::string>;

// The index query the groups give: each group as a phrase of its words,
// all of them required, in the fields searched. Empty when there is no
// group.
std::string text_index_query(const std::vector<TermGroup>& groups, TextFields fields);

// At most `limit` hits, each meeting at most once: in its title when titles
// are searched and the title matches, else in its summary, shown as an
// excerpt. Newest meeting first, equal starts larger id first. `groups` is
// not empty.
qarn_core::Result<std::vector<SearchItem>> title_summary_hits(const qarn_core::Db& db, const Scope& scope,
                                                              TextFields fields, const std::vector<TermGroup>& groups,
                                                              std::uint32_t limit);

// The same hits found by reading every meeting in scope, without the index.
qarn_core::Result<std::vector<SearchItem>> title_summary_hits_unindexed(const qarn_core::Db& db, const Scope& scope,
                                                                        TextFields fields,
                                                                        const std::vector<TermGroup>& groups,
                                                                        std::uint32_t limit);

}  // namespace qarn_mcp::store::meetings
