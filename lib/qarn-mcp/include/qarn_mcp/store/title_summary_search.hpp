// The first half of the meeting search: meetings whose title, or else
// summary, holds every group of the query, newest first, matched word by
// word with the rules of search_terms.hpp. The words index of titles and
// summaries (meeting_text_fts) narrows which meetings are read: only those
// whose indexed words hold the query's plain (ASCII) words, which every
// meeting that matches does. A query without a plain word reads every
// meeting in scope.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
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

// The index query the groups give: each run of plain words of a group as a
// phrase, all of them required, in the fields searched. Empty when no group
// holds a plain word. A plain word has only ASCII letters and digits, whose
// lower case no other character shares but the Kelvin sign, which the index
// folds to k as well; so the index holds it wherever the search would find it.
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
