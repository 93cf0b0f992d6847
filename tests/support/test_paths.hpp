// Where a test finds the checkout, the build folder and the programs and
// files in them. The build names each as a path relative to the test
// program's own folder (qarn_test_paths in cmake/qarn.cmake), never as an
// absolute one, so that a clone of the checkout in another folder compiles
// the tests to the same objects and reuses the cached ones.
#pragma once

#include <filesystem>

namespace qarn_test {

inline std::filesystem::path from_test_program(const char* relative) {
  static const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  return (folder / relative).lexically_normal();
}

inline std::filesystem::path source_dir() { return from_test_program(QARN_SOURCE_DIR); }
inline std::filesystem::path binary_dir() { return from_test_program(QARN_BINARY_DIR); }

}  // namespace qarn_test
