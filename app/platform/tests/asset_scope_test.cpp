#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../src/asset_scope.hpp"
#include "temp_dir.hpp"

namespace corvane::platform {
namespace {

TEST(AssetScope, ServesFilesInsideTheMeetingsFolderOnly) {
  qarn_test::TempDir dir;
  const auto meetings = std::filesystem::canonical(dir.path()) / "meetings";
  std::filesystem::create_directories(meetings / "01J");
  std::ofstream(meetings / "01J/mix.flac") << "fLaC";
  std::ofstream(meetings.parent_path() / "corvane.db") << "secret";
  std::filesystem::create_symlink(meetings.parent_path() / "corvane.db", meetings / "01J/link.flac");
  std::filesystem::create_directory_symlink(meetings.parent_path(), meetings / "up");
  const std::string base = meetings.string();

  EXPECT_EQ(asset_scope::resolve(meetings, base + "/01J/mix.flac"), meetings / "01J/mix.flac");
  EXPECT_EQ(asset_scope::resolve(meetings, base + "/01J/m%69x.flac"), meetings / "01J/mix.flac");
  EXPECT_EQ(asset_scope::resolve(meetings, base + "/01J/../01J/mix.flac"), meetings / "01J/mix.flac");
  for (const std::string refused : {base + "/../corvane.db", base + "/01J/%2e%2e/%2e%2e/corvane.db",
                                    base + "/01J/link.flac", base + "/up/corvane.db", base + "/01J", base,
                                    base + "/01J/none.flac", std::string("01J/mix.flac"), base + "/01J%2fmix.flac",
                                    base + "x/01J/mix.flac"}) {
    EXPECT_EQ(asset_scope::resolve(meetings, refused), std::nullopt) << refused;
  }
  EXPECT_EQ(asset_scope::mime_type("a/mix.FLAC"), "audio/flac");
}

}  // namespace
}  // namespace corvane::platform
