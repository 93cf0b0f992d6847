// The library's text analyzer as a loadable SQLite extension: the sqlite3
// shell registers with it (".load search_words") the tokenizer every
// full-text index of the library names, so tests, roads and benchmarks that
// write the library through the shell write its indexes as the program does.
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

#include "db/fts5_of.hpp"
#include "db/search_functions.hpp"

namespace {

using qarn_core::db::fts5_of;

int load(sqlite3* db, char** message, const sqlite3_api_routines* routines) {
  SQLITE_EXTENSION_INIT2(routines);
  fts5_api* api = fts5_of(db);
  if (api == nullptr || api->iVersion < 2) {
    *message = sqlite3_mprintf("search_words needs SQLite's FTS5");
    return SQLITE_ERROR;
  }
  return qarn_core::db::register_search_words(api);
}

}  // namespace

// SQLite looks for the entry named after the file, then for the generic one.
extern "C" int sqlite3_searchwords_init(sqlite3* db, char** message, const sqlite3_api_routines* routines) {
  return load(db, message, routines);
}

extern "C" int sqlite3_extension_init(sqlite3* db, char** message, const sqlite3_api_routines* routines) {
  return load(db, message, routines);
}
