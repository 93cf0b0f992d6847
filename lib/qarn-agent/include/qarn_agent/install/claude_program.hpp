// Running the Claude Code program for a registration (its own "mcp add" and
// "mcp remove" sub-commands), and finding it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "qarn_agent/install/error.hpp"

namespace qarn_agent::install {

struct ProgramOutput {
  int exit_code = -1;  // -1 when it ended by a signal
  std::string out;
  std::string err;

  bool success() const { return exit_code == 0; }
};

// Runs the program with the arguments to its end (no time limit), input
// from the null device, both outputs captured, PATH from child_path_here.
InstallResult<ProgramOutput> run_claude(const std::filesystem::path& program, const std::vector<std::string>& args);

// Standard error, then standard output, each trimmed, joined by one space.
std::string output_text(const ProgramOutput& output);

// `claude` on the app's PATH or in the usual install folders of `home`.
std::optional<std::filesystem::path> find_claude(const std::filesystem::path& home);

}  // namespace qarn_agent::install
