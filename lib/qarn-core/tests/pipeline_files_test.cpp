#include "qarn_core/pipeline/files.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "qarn_core/library/ulid.hpp"
#include "qarn_core/text/text.hpp"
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

TEST(RunLeftovers, OnlyTemporaryFilesInTheLibrarysMeetingFoldersGo) {
  namespace fs = std::filesystem;
  qarn_test::TempDir temp;
  const fs::path data = temp.path() / "data";
  const fs::path outside = temp.path() / "outside";
  fs::create_directories(outside);
  EXPECT_EQ(sweep_run_leftovers(data), 0u);  // no meetings folder yet

  auto file = [](const fs::path& path) { std::ofstream(path) << "audio"; };
  const fs::path meetings = data / "meetings";
  const fs::path meeting = meetings / new_id();
  fs::create_directories(meeting);
  for (const auto name : {"mixed.16k.wav", "mic.asr.wav", "mixed.flac", "import.wav", "mic.flac"})
    file(meeting / name);
  file(outside / "kept.wav");
  fs::create_symlink(outside / "kept.wav", meeting / "mic.speakers.wav");
  // Not a temporary file, not the library's folders: all stay.
  const fs::path named_folder = meetings / new_id();
  fs::create_directories(named_folder / "mic.asr.wav");
  const fs::path lower_case = meetings / ascii_lower(new_id());
  fs::create_directories(lower_case);
  file(lower_case / "mixed.16k.wav");
  fs::create_directories(outside / "linked");
  file(outside / "linked" / "mixed.16k.wav");
  fs::create_directory_symlink(outside / "linked", meetings / new_id());

  EXPECT_EQ(sweep_run_leftovers(data), 3u);
  for (const auto name : {"mixed.16k.wav", "mic.asr.wav", "mic.speakers.wav"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(meeting / name))) << name;
  for (const auto name : {"mixed.flac", "import.wav", "mic.flac"}) EXPECT_TRUE(fs::exists(meeting / name)) << name;
  EXPECT_TRUE(fs::exists(outside / "kept.wav"));
  EXPECT_TRUE(fs::is_directory(named_folder / "mic.asr.wav"));
  EXPECT_TRUE(fs::exists(lower_case / "mixed.16k.wav"));
  EXPECT_TRUE(fs::exists(outside / "linked" / "mixed.16k.wav"));
}

}  // namespace
}  // namespace qarn_core::pipeline
