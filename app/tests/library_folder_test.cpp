#include "corvane/shell/library_folder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app_test_support.hpp"

namespace corvane::library_folder {
namespace {

using corvane::testing::MemoryLog;
using corvane::testing::TempDir;

unsigned mode_bits(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(LibraryFolder, OneDesktopProgramAtATimeHoldsTheLibrary) {
  TempDir dir;
  auto first = lock(dir.path());
  ASSERT_TRUE(first) << first.error();
  auto second = lock(dir.path());
  ASSERT_FALSE(second);
  // The path stands in an isolate of its own, whatever it holds.
  EXPECT_EQ(second.error(), "The library in \u2068" + dir.path().string() +
                                "\u2069 is in use by another Orvek program, perhaps in another login session. Quit that "
                                "one first.");
  first->reset();
  EXPECT_TRUE(lock(dir.path())) << "the lock goes with its holder";
}

TEST(LibraryFolder, AMissingFolderIsMadeAndASharedOneIsLeftAsItIsWithAWarning) {
  MemoryLog& log = MemoryLog::install();
  TempDir dir;
  const auto fresh = dir / "a" / "library";
  ::umask(077);
  ASSERT_TRUE(check(fresh));
  EXPECT_EQ(mode_bits(fresh), 0700u);
  EXPECT_THAT(log.matching("can be read by other users"), ::testing::IsEmpty());

  ::chmod(fresh.c_str(), 0755);
  ASSERT_TRUE(check(fresh));
  EXPECT_EQ(mode_bits(fresh), 0755u);
  EXPECT_THAT(log.matching("can be read by other users"),
              ::testing::ElementsAre("WARN corvane::library: the library folder " + fresh.string() +
                                     " can be read by other users (mode 755); chmod 700 keeps it private"));
}

}  // namespace
}  // namespace corvane::library_folder
