// The full-text index's excerpt function, registered on every connection the
// database handle opens (see hit_window.cpp).
#pragma once

struct sqlite3;

namespace qarn_core::db {

// An SQLite result code.
int register_hit_window(sqlite3* db);

}  // namespace qarn_core::db
