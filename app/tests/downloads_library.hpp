// A task library whose harness runs have a home folder of their own, so that
// what the exports write into its Downloads folder can be read back.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "task_library.hpp"

namespace corvane::testing {

class DownloadsLibrary : public TaskLibrary {
 protected:
  std::filesystem::path downloads() const { return home_.path() / "Downloads"; }

  // The names in the Downloads folder, sorted; none without the folder.
  std::vector<std::string> saved() const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(downloads(), error))
      names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
  }

  // The file an export answered with, which must lie in Downloads.
  std::string saved_text(const nlohmann::json& path) const {
    EXPECT_TRUE(path.is_string()) << path.dump();
    if (!path.is_string()) return {};
    EXPECT_EQ(std::filesystem::path(path.get<std::string>()).parent_path(), downloads());
    return file_text(path.get<std::string>());
  }

  TempDir home_{"export-home"};
  qarn_core::testing::EnvGuard home_env_{"HOME", home_.path().string()};
};

}  // namespace corvane::testing
