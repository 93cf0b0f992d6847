// The first half of the meeting search: meetings whose title, or else
// summary, holds every group of the query, newest first, matched word by
// word with the rules of search_terms.hpp. The words index of titles and
// summaries (meeting_text_fts) narrows which meetings are read: only those
// whose indexed words hold the query's words that the index folds as the
// search lower-cases them, which every meeting that matches does. The index
// folds more together than the search (Zurich and Zürich are one word to it),
// so every meeting it finds is matched again here. A query without such a
// word reads every meeting in scope.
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

// Whether the index holds a lower-cased query word wherever the search would
// find it: each of its characters is a letter or digit that the index's
// tokenizer knows, as is every character that lower-cases to it (the Kelvin
// sign to k, Σ to σ), and the tokenizer folds them all alike. Words with a
// character outside that, such as a combining mark or a letter newer than the
// tokenizer's tables, are left to the matching.
bool index_folds_alike(std::string_view word);

// The index query the groups give: each run of a group's words that
// `index_folds_alike` as a phrase, all of them required, in the fields
// searched. Empty when no group holds such a word, and when one holds a
// letter of a script written without spaces (qarn_core/text/unspaced.hpp).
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
