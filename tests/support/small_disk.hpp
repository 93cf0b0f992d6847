// One test on a small disk of its own, so that a write meets a full disk for
// real: the test program runs itself again, that test alone, inside
// bubblewrap (which needs no privilege) with a tmpfs of a given size over a
// folder. The test asks where it runs:
//   if (auto disk = qarn_test::small_disk()) { ...the test on *disk...; return; }
//   qarn_test::rerun_on_small_disk(dir.path() / "disk", 4 << 20);
// A test that runs another program on a small disk puts
// `small_disk_prefix` before its command line.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell_quote.hpp"

namespace qarn_test {

inline constexpr const char* kSmallDiskVariable = "QARN_TEST_SMALL_DISK";

// The folder the small disk is mounted on, in the run on it; none outside.
inline std::optional<std::filesystem::path> small_disk() {
  const char* folder = ::getenv(kSmallDiskVariable);
  if (folder == nullptr || *folder == '\0') return std::nullopt;
  return std::filesystem::path(folder);
}

// Fills the small disk with a file until a write finds no room.
inline void fill_small_disk(const std::filesystem::path& folder) {
  std::ofstream filler(folder / "filler", std::ios::binary);
  const std::vector<char> block(4096, 0);
  while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
  }
}

// The start of a shell command line that runs the command after it with a
// tmpfs of `bytes` over `folder`.
inline std::string small_disk_prefix(const std::filesystem::path& folder, std::uint64_t bytes) {
  return "bwrap --dev-bind / / --size " + std::to_string(bytes) + " --tmpfs " + shell_quoted(folder.string()) + " --";
}

// Runs the current test again on a tmpfs of `bytes` over `folder` (made if
// missing); a failure there fails it here, with what it printed.
inline void rerun_on_small_disk(const std::filesystem::path& folder, std::uint64_t bytes) {
  std::filesystem::create_directories(folder);
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string line =
      small_disk_prefix(folder, bytes) + " env " + kSmallDiskVariable + "=" + shell_quoted(folder.string()) + " " +
      shell_quoted(program) + " " +
      shell_quoted(std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()) + " 2>&1";
  std::string output;
  FILE* out = ::popen(line.c_str(), "r");
  if (out == nullptr) {
    ADD_FAILURE() << "cannot run " << line;
    return;
  }
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, out)) output.append(buffer, n);
  const int status = ::pclose(out);
  // A filter that matched nothing passes too; the test must have run.
  const bool ran = output.find("[  PASSED  ] 1 test.") != std::string::npos;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !ran) ADD_FAILURE() << line << "\n" << output;
}

}  // namespace qarn_test
