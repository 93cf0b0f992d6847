// Registers the transcript search's own functions and tokenizer with the
// full-text index of a connection.
#include "db/search_functions.hpp"

#include <sqlite3.h>

namespace qarn_core::db {
namespace {

fts5_api* fts5_of(sqlite3* db) {
  fts5_api* api = nullptr;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr) != SQLITE_OK) return nullptr;
  sqlite3_bind_pointer(stmt, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
  sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  return api;
}

}  // namespace

int register_search_functions(sqlite3* db) {
  fts5_api* api = fts5_of(db);
  if (api == nullptr || api->iVersion < 2) return SQLITE_ERROR;
  if (int rc = register_hit_window(api); rc != SQLITE_OK) return rc;
  if (int rc = register_search_words(api); rc != SQLITE_OK) return rc;
  return register_hit_rank(api);
}

}  // namespace qarn_core::db
