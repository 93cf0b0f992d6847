// The sqlite3 shell run on a library file, for tests that read rows back
// through a program of its own: it shows what was committed, not what a
// connection of the test still holds. It loads the library's tokenizer
// (build/search_words.so), which every write to a meeting's title, summary
// or transcript and every read of the indexes needs.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "file_text.hpp"
#include "shell_quote.hpp"
#include "test_paths.hpp"

namespace qarn_test {

// The shell's command line up to its arguments, the tokenizer loaded.
inline std::string sqlite3_command() {
  return "sqlite3 -cmd " + shell_quoted(".load " + (binary_dir() / "search_words").string());
}

// Runs `sql` on `database`; gives what the shell printed, one row a line with
// columns split by "|". The script and its output are kept beside the file.
inline std::string sqlite_shell(const std::filesystem::path& database, const std::string& sql) {
  const auto script = database.parent_path() / "shell.sql";
  const auto out = database.parent_path() / "shell.out";
  std::ofstream(script) << sql << "\n";
  const std::string command =
      sqlite3_command() + " -batch '" + database.string() + "' < '" + script.string() + "' > '" + out.string() + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << sql;
  return file_text(out);
}

}  // namespace qarn_test
