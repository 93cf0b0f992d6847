// Helpers shared by the core library's tests: the shared temporary folder and
// a raw SQLite connection for setting up databases the way older builds left
// them.
#pragma once

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "qarn_core/db/db.hpp"
#include "qarn_core/db/migrations.hpp"
#include "qarn_core/library/ulid.hpp"
#include "sqlite_shell.hpp"
#include "temp_dir.hpp"

namespace qarn_core::testing {

using qarn_test::TempDir;

struct RawDb {
  explicit RawDb(const std::filesystem::path& path) { sqlite3_open(path.c_str(), &db); }
  ~RawDb() { sqlite3_close_v2(db); }
  Conn conn() const { return Conn(db); }
  sqlite3* db = nullptr;
};

// Leaves the file at schema `version`, as a build of that version would.
inline void create_at_version(const std::filesystem::path& path, int version) {
  RawDb raw(path);
  auto conn = raw.conn();
  for (int n = 1; n <= version; ++n) {
    (void)conn.exec_script(migrations::scripts()[static_cast<std::size_t>(n - 1)]);
    (void)conn.exec_script("PRAGMA user_version = " + std::to_string(n));
  }
}

inline Db open_fresh(const TempDir& dir) {
  auto db = Db::open(dir / "corvane.db");
  if (!db) std::abort();
  return std::move(*db);
}

// Inserts a bare meeting row and returns its id.
inline std::string insert_meeting(Conn& conn, const std::string& status = "ready") {
  std::string id = new_id();
  (void)conn.execute(
      "INSERT INTO meetings (id, started_at, source, origin_device, status, created_at, updated_at) "
      "VALUES (?, 1000, 'import', 'dev', ?, 1, 1)",
      {id, status});
  return id;
}

// Runs `sql` in the sqlite3 shell on the library in `dir` ("corvane.db");
// gives what it printed.
inline std::string sqlite_shell(const TempDir& dir, const std::string& sql) {
  return qarn_test::sqlite_shell(dir / "corvane.db", sql);
}

}  // namespace qarn_core::testing
