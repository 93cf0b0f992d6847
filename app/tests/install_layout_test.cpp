#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "corvane/updater/install_layout.hpp"
#include "temp_dir.hpp"

namespace install_layout_test {

namespace fs = std::filesystem;
namespace layout = corvane::updater::install_layout;

// An install's bundle under `prefix`, with the link bin/corvane into it when
// `linked`.
fs::path install_at(const fs::path& prefix, bool linked) {
  const fs::path programs = prefix / "lib" / "Orvek.app" / "Contents" / "MacOS";
  fs::create_directories(programs);
  std::ofstream(programs / "corvane") << "program";
  if (linked) {
    fs::create_directories(prefix / "bin");
    fs::create_symlink("../lib/Orvek.app/Contents/MacOS/corvane", prefix / "bin" / "corvane");
  }
  return programs / "corvane";
}

TEST(InstallLayout, TheLauncherIsTheLinkIntoTheBundleWhenThereIsOne) {
  const qarn_test::TempDir dir("install-layout");
  const fs::path installed = install_at(dir.path() / "my apps", true);
  const fs::path bare = install_at(dir.path() / "bare", false);
  // A bin/corvane that leads to another install's program.
  const fs::path other = install_at(dir.path() / "other", false);
  fs::create_directories(dir.path() / "other" / "bin");
  fs::create_symlink(installed, dir.path() / "other" / "bin" / "corvane");
  const fs::path built = dir.path() / "build" / "bin" / "corvane";
  fs::create_directories(built.parent_path());
  std::ofstream(built) << "program";

  const struct {
    fs::path program, launcher, share;
  } cases[] = {
      {installed, dir.path() / "my apps" / "bin" / "corvane", dir.path() / "my apps" / "share"},
      {bare, bare, dir.path() / "bare" / "share"},
      {other, other, dir.path() / "other" / "share"},
      {built, built, dir.path() / "build" / "share"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(layout::launcher_program(c.program), c.launcher) << c.program;
    EXPECT_EQ(layout::share_folder(c.program), c.share) << c.program;
  }
}

}  // namespace install_layout_test
