#include "qarn_core/pipeline/files.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace qarn_core::pipeline {
namespace {

TEST(SafeJoin, AcceptsOnlyPlainFileNames) {
  const std::filesystem::path folder = "/data/meetings/X";
  auto ok = safe_join(folder, "mic.flac");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, folder / "mic.flac");
  for (std::string_view name : {"", ".", "..", "a/b.flac", "/etc/passwd", "../x.flac", "mic.flac/"}) {
    auto refused = safe_join(folder, name);
    ASSERT_FALSE(refused.has_value()) << name;
    EXPECT_EQ(refused.error().message(), "invalid: track file is not a plain name: \"" + std::string(name) + "\"");
  }
}

TEST(FileName, GivesTheLastComponentWithBadBytesReplaced) {
  EXPECT_EQ(file_name("/a/b/talk.m4a"), "talk.m4a");
  EXPECT_EQ(file_name("/a/b/"), "");
  EXPECT_EQ(file_name(std::filesystem::path("/a/t\xff.wav")), "t\xEF\xBF\xBD.wav");
}

TEST(TempFile, RemovesItsFileWhenDroppedAndIgnoresAMissingOne) {
  qarn_test::TempDir temp;
  const auto dir = temp.path();
  const auto path = dir / "mic.asr.wav";
  {
    std::optional<TempFile> slot;
    slot.emplace(path);
    std::ofstream(path) << "half written";
    ASSERT_TRUE(std::filesystem::exists(path));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  { TempFile never_written(dir / "absent.wav"); }
}

}  // namespace
}  // namespace qarn_core::pipeline
