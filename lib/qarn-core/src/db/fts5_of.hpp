// The FTS5 interface of a connection, for registering the library's
// tokenizer and functions with it. A header of its own so that the loadable
// extension (extension/search_words.cpp), whose SQLite calls go through the
// table SQLite hands it, compiles the same lines: each file keeps its own
// copy.
#pragma once

#include <sqlite3.h>

namespace qarn_core::db {
namespace {

// The connection's FTS5 interface; null without FTS5.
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
}  // namespace qarn_core::db
