// The sqlite3 shell run on a library file, for tests that read rows back
// through a program of its own: it shows what was committed, not what a
// connection of the test still holds.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "file_text.hpp"

namespace qarn_test {

// Runs `sql` on `database`; gives what the shell printed, one row a line with
// columns split by "|". The script and its output are kept beside the file.
inline std::string sqlite_shell(const std::filesystem::path& database, const std::string& sql) {
  const auto script = database.parent_path() / "shell.sql";
  const auto out = database.parent_path() / "shell.out";
  std::ofstream(script) << sql << "\n";
  const std::string command =
      "sqlite3 -batch '" + database.string() + "' < '" + script.string() + "' > '" + out.string() + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << sql;
  return file_text(out);
}

}  // namespace qarn_test
