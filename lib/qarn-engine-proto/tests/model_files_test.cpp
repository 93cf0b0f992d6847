#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "qarn_engine_proto/model_files.hpp"
#include "temp_dir.hpp"

namespace qarn_engine_proto::model_files {
namespace {

class ModelFiles : public ::testing::Test {
 protected:
  qarn_test::TempDir temp_;
  const std::filesystem::path dir_ = temp_.path();
};

TEST(ParseProgress, FollowsTheRecordRules) {
  struct Case {
    const char* text;
    std::optional<Progress> expected;
  };
  const Case cases[] = {
      {"250 1000", Progress{250, 1000}},
      {"  250\t1000\n", Progress{250, 1000}},
      {"+7 10", Progress{7, 10}},
      {"007 10", Progress{7, 10}},
      {"10 10", Progress{10, 10}},
      {"-7 10", std::nullopt},
      {"+ 10", std::nullopt},
      {"7", std::nullopt},
      {"1 2 3", std::nullopt},
      {"1a 2", std::nullopt},
      {"11 10", std::nullopt},
      {"0 0", std::nullopt},
      {"1 18446744073709551616", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_progress(c.text), c.expected) << c.text;
}

TEST_F(ModelFiles, PublishingReplacesTheRecordWholeAndClearingRemovesBoth) {
  ASSERT_FALSE(write_progress(dir_, "m", 0, 1000));
  ASSERT_FALSE(write_progress(dir_, "m", 250, 1000));
  std::ifstream in(progress_path(dir_, "m"));
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "250 1000");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "m.progress.tmp"));
  EXPECT_EQ(read_progress(dir_, "m"), (Progress{250, 1000}));

  clear_progress(dir_, "m");
  EXPECT_FALSE(std::filesystem::exists(progress_path(dir_, "m")));
  clear_progress(dir_, "m");  // nothing there: still quiet
  EXPECT_EQ(lock_path(dir_, "m"), dir_ / "m.lock");
}

TEST_F(ModelFiles, ProgressCountsOnlyWhileTheLockIsHeld) {
  ASSERT_FALSE(write_progress(dir_, "m", 250, 1000));
  EXPECT_EQ(live_progress(dir_, "m"), std::nullopt) << "no lock file: no install ever ran";
  EXPECT_EQ(live_progress(dir_, "m", true), 0.25);
  {
    std::error_code ec;
    auto held = ModelLock::acquire(lock_path(dir_, "m"), ec);
    ASSERT_TRUE(held) << ec.message();
    EXPECT_EQ(live_progress(dir_, "m"), 0.25);
    EXPECT_FALSE(ModelLock::try_acquire(lock_path(dir_, "m"))) << "a removal is refused while installing";
    bool open_failed = true;
    EXPECT_FALSE(ModelLock::try_acquire(lock_path(dir_, "m"), ec, &open_failed));
    EXPECT_EQ(ec, std::errc::operation_would_block) << "held, not failed";
    EXPECT_FALSE(open_failed);
  }
  std::error_code ec;
  bool open_failed = false;
  EXPECT_FALSE(ModelLock::try_acquire(lock_path(dir_ / "missing", "m"), ec, &open_failed));
  EXPECT_TRUE(open_failed);
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  EXPECT_EQ(live_progress(dir_, "m"), std::nullopt) << "a leftover record with a free lock";
  EXPECT_TRUE(ModelLock::try_acquire(lock_path(dir_, "m")));
}

}  // namespace
}  // namespace qarn_engine_proto::model_files
