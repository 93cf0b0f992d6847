// The whole content of a file, byte for byte; empty when it cannot be read,
// so a missing file fails the comparison that reads it.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qarn_test {

inline std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace qarn_test
