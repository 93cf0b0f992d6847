// The functions the transcript search asks of the full-text index, in place
// of FTS5's own snippet() and rank, whose work grows with the whole length
// of a matching turn: `hit_window` (hit_window.cpp) and `hit_rank`
// (hit_rank.cpp). Registered on every connection the database handle opens,
// with the tokenizer of every full-text index of the library
// (search_tokenizer.cpp).
#pragma once

struct sqlite3;
struct fts5_api;

namespace qarn_core::db {

// The tokenizer's name in the indexes' definitions.
inline constexpr const char* kSearchTokenizer = "search_words";
// Its name in the definition of the second index of turns that versions
// before 20 kept.
inline constexpr const char* kUnspacedTokenizer = "unspaced_words";

// SQLite result codes.
int register_search_functions(sqlite3* db);
int register_search_words(fts5_api* api);
int register_hit_window(fts5_api* api);
int register_hit_rank(fts5_api* api);

}  // namespace qarn_core::db
