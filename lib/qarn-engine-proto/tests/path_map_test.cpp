#include "qarn_engine_proto/path_map.hpp"

#include <gtest/gtest.h>

namespace qarn_engine_proto {
namespace {

struct Mapped {
  std::string path;
  std::string expected;
};

TEST(PathMap, MapsDrivePathsAndOwnDistroIntoLinuxPaths) {
  const Mapped cases[] = {
      {R"(C:\Users\a.wav)", "/mnt/c/Users/a.wav"},
      {"D:/", "/mnt/d/"},
      {R"(\\?\C:\x)", "/mnt/c/x"},
      {R"(\\wsl$\Ubuntu\home\me\a.wav)", "/home/me/a.wav"},
      {R"(\\wsl.localhost\UBUNTU\home\me\a.wav)", "/home/me/a.wav"},
      {R"(\\WSL$\ubuntu\)", "/"},
      {R"(\\?\UNC\wsl$\Ubuntu\x)", "/x"},
      {R"(\\?\unc\wsl.localhost\Ubuntu\x\y)", "/x/y"},
  };
  auto map = PathMap::wsl("Ubuntu");
  for (const auto& c : cases) {
    auto got = map.map(c.path);
    ASSERT_TRUE(got.has_value()) << c.path << ": " << got.error();
    EXPECT_EQ(*got, c.expected) << c.path;
  }
}

TEST(PathMap, RefusesPathsWithoutALinuxSide) {
  const std::string refused[] = {
      R"(\\wsl$\Ubuntu)", R"(\\wsl$\\x)", R"(\\server\share\x)", "/home/me/a.wav", R"(relative\a.wav)",
      "C:", "C:x", "", R"(\\?\UNC\server\share\x)",
  };
  auto map = PathMap::wsl("Ubuntu");
  for (const auto& path : refused) {
    auto got = map.map(path);
    ASSERT_FALSE(got.has_value()) << path << " gave " << *got;
    EXPECT_TRUE(got.error().ends_with(" is not a drive or WSL UNC path")) << got.error();
  }
  EXPECT_EQ(map.map(R"(\\server\share\x)").error(), R"("\\\\server\\share\\x" is not a drive or WSL UNC path)");
}

TEST(PathMap, NamesBothDistrosWhenThePathIsInAnotherOne) {
  auto got = PathMap::wsl("Ubuntu").map(R"(\\wsl$\Debian\x)");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), R"("\\\\wsl$\\Debian\\x" is inside WSL distro "Debian", but the engine runs in "Ubuntu")");
}

TEST(PathMap, IdentityLeavesEveryPathUnchanged) {
  for (std::string path : {"", "relative/a.wav", R"(C:\x)", R"(\\wsl$\Debian\x)", "/home/me"})
    EXPECT_EQ(PathMap::identity().map(path), path);
  EXPECT_EQ(PathMap(), PathMap::identity());
  EXPECT_NE(PathMap::wsl("Ubuntu"), PathMap::identity());
}

}  // namespace
}  // namespace qarn_engine_proto
