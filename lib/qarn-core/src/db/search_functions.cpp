// Registers the transcript search's own functions and tokenizer with the
// full-text index of a connection.
#include "db/search_functions.hpp"

#include <sqlite3.h>

#include "db/fts5_of.hpp"

namespace qarn_core::db {

int register_search_functions(sqlite3* db) {
  fts5_api* api = fts5_of(db);
  if (api == nullptr || api->iVersion < 2) return SQLITE_ERROR;
  if (int rc = register_hit_window(api); rc != SQLITE_OK) return rc;
  if (int rc = register_search_words(api); rc != SQLITE_OK) return rc;
  return register_hit_rank(api);
}

}  // namespace qarn_core::db
