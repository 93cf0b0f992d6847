#include <gtest/gtest.h>

#include <cstdlib>

#include "qarn_core/library/paths.hpp"

namespace qarn_core::paths {
namespace {

// Each test runs in its own process under CTest, so the set-once folder
// starts empty in every test.

TEST(Paths, InitTwiceWithTheSameFolderSucceeds) {
  ASSERT_TRUE(init("/tmp/corvane-a"));
  EXPECT_TRUE(init("/tmp/corvane-a/"));
  EXPECT_EQ(data_dir(), std::filesystem::path("/tmp/corvane-a"));
}

TEST(Paths, InitWithASecondFolderKeepsTheFirst) {
  ASSERT_TRUE(init("/tmp/corvane-a"));
  auto second = init("/tmp/corvane-b");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind(), Error::Kind::Invalid);
  EXPECT_EQ(second.error().message(), "invalid: data dir already set to /tmp/corvane-a, cannot change to /tmp/corvane-b");
  EXPECT_EQ(data_dir(), std::filesystem::path("/tmp/corvane-a"));
}

// The data folder is set once per process, as the cases above do: this one
// runs in a process of its own (the test program started again for it).
TEST(Paths, DataDirBeforeInitStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH((void)data_dir(), "paths::init must be called at startup");
}

TEST(Paths, DefaultDataDirFollowsOverrideThenXdgThenHome) {
  ::setenv("HOME", "/home/u", 1);
  ::unsetenv("XDG_DATA_HOME");
  for (const char* ignored : {"relative/dir", ""}) {
    ::setenv("CORVANE_DATA_DIR", ignored, 1);
    EXPECT_FALSE(data_dir_override());
    EXPECT_EQ(default_data_dir(), std::filesystem::path("/home/u/.local/share/com.tallowby.corvane"));
  }
  ::setenv("XDG_DATA_HOME", "/xdg", 1);
  EXPECT_EQ(default_data_dir(), std::filesystem::path("/xdg/com.tallowby.corvane"));
  ::setenv("CORVANE_DATA_DIR", "/data/here", 1);
  EXPECT_EQ(default_data_dir(), std::filesystem::path("/data/here"));

  ::unsetenv("CORVANE_DATA_DIR");
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  EXPECT_FALSE(default_data_dir());
}

TEST(Paths, MeetingDirUpperCasesValidIds) {
  auto lower = meeting_dir_in("/root", "01arz3ndektsv4rrffq69g5fav");
  auto upper = meeting_dir_in("/root", "01ARZ3NDEKTSV4RRFFQ69G5FAV");
  ASSERT_TRUE(lower && upper);
  EXPECT_EQ(*lower, std::filesystem::path("/root/meetings/01ARZ3NDEKTSV4RRFFQ69G5FAV"));
  EXPECT_EQ(*lower, *upper);
}

TEST(Paths, MeetingDirRefusesNonIdsQuotingThem) {
  struct Case {
    std::string id;
    std::string message;
  };
  const Case cases[] = {
      {"../x", R"(invalid: not a meeting id: "../x")"},
      {"01ARZ3NDEKTSV4RRFFQ69G5FAI", R"(invalid: not a meeting id: "01ARZ3NDEKTSV4RRFFQ69G5FAI")"},
      {"01ARZ3NDEKTSV4RRFFQ69G5FAL", R"(invalid: not a meeting id: "01ARZ3NDEKTSV4RRFFQ69G5FAL")"},
      {"01ARZ3NDEKTSV4RRFFQ69G5FAO", R"(invalid: not a meeting id: "01ARZ3NDEKTSV4RRFFQ69G5FAO")"},
      {"01ARZ3NDEKTSV4RRFFQ69G5FAU", R"(invalid: not a meeting id: "01ARZ3NDEKTSV4RRFFQ69G5FAU")"},
      {"01ARZ3NDEKTSV4RRFFQ69G5FA", R"(invalid: not a meeting id: "01ARZ3NDEKTSV4RRFFQ69G5FA")"},
      {"01ARZ3NDEKTSV4RRFF/69G5FAV", R"(invalid: not a meeting id: "01ARZ3NDEKTSV4RRFF/69G5FAV")"},
      {"a\"b\\c\n", R"(invalid: not a meeting id: "a\"b\\c\n")"},
  };
  for (const auto& c : cases) {
    auto dir = meeting_dir_in("/root", c.id);
    ASSERT_FALSE(dir) << c.id;
    EXPECT_EQ(dir.error().message(), c.message);
  }
}

}  // namespace
}  // namespace qarn_core::paths
