// A folder of its own for one test, removed with everything in it when the
// test ends. Every test program uses this one; tests run in parallel, so no
// two tests may share a fixed folder name.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qarn_test {

class TempDir {
 public:
  // Made under the system's temporary folder as "<prefix>-XXXXXX". A folder
  // that cannot be made throws, which fails the test that asked for it.
  explicit TempDir(std::string_view prefix = "qarn-test") {
    std::string templ = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(templ.data()) == nullptr) {
      throw std::runtime_error("no temporary folder " + templ + ": " + std::strerror(errno));
    }
    path_ = templ;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace qarn_test
