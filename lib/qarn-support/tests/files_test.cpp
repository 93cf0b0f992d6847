#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <ios>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

#include "qarn_support/files.hpp"
#include "temp_dir.hpp"

namespace qarn_support {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

class Files : public ::testing::Test {
 protected:
  qarn_test::TempDir dir_{"qarn-support-files"};
};

TEST_F(Files, NewFileIsWrittenWithItsModeAndNeverOverAnExistingOne) {
  ASSERT_TRUE(write_new_file(dir_ / "key", "secret", kPrivateFileMode).has_value());
  EXPECT_EQ(read(dir_ / "key"), "secret");
  EXPECT_EQ(mode_of(dir_ / "key"), 0600u);

  auto again = write_new_file(dir_ / "key", "other", kPrivateFileMode);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().code, std::errc::file_exists);
  EXPECT_EQ(again.error().path, dir_ / "key");
  EXPECT_EQ(read(dir_ / "key"), "secret");

  fs::create_symlink(dir_ / "elsewhere", dir_ / "link");
  EXPECT_FALSE(write_new_file(dir_ / "link", "x", kPrivateFileMode).has_value());
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
}

TEST_F(Files, ReplaceLeavesTheNewBytesAndNoTemporary) {
  const fs::path target = dir_ / "settings.json";
  ASSERT_TRUE(replace_file(target, dir_ / "settings.json.tmp-1", "old").has_value());
  ASSERT_TRUE(replace_file(target, dir_ / "settings.json.tmp-2", "new", {.mode = 0640}).has_value());
  EXPECT_EQ(read(target), "new");
  EXPECT_EQ(mode_of(target), 0640u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

// A unique temporary that exists already belongs to another writer: the
// write is refused and neither file changes. A fixed one left by a crash is
// reused.
TEST_F(Files, ExistingTemporaryIsRefusedUnlessItIsReused) {
  const fs::path target = dir_ / "m.progress";
  const fs::path temporary = dir_ / "m.progress.tmp";
  { std::ofstream(temporary) << "left over from a crash, longer than the record"; }

  auto refused = replace_file(target, temporary, "1 2");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().path, temporary);
  EXPECT_FALSE(fs::exists(target));

  ASSERT_TRUE(replace_file(target, temporary, "1 2", {.sync = false, .reuse_temporary = true}).has_value());
  EXPECT_EQ(read(target), "1 2");
  EXPECT_FALSE(fs::exists(temporary));
}

// The rename fails (a folder stands at the target): the error names the
// target, and the temporary is gone.
TEST_F(Files, FailedRenameRemovesTheTemporaryAndNamesTheTarget) {
  const fs::path target = dir_ / "taken";
  fs::create_directories(target / "inside");
  auto failed = replace_file(target, dir_ / "taken.tmp", "bytes");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().path, target);
  EXPECT_FALSE(fs::exists(dir_ / "taken.tmp"));
  EXPECT_TRUE(fs::is_directory(target));
}

// A copy is private by default, whatever the source's bits and the umask;
// it never replaces a file or goes through a link, and only a regular file is
// copied (a named pipe would hold the copy until someone wrote to it).
TEST_F(Files, CopyIsNewWithItsOwnModeAndOnlyOfARegularFile) {
  const fs::path source = dir_ / "talk.wav";
  { std::ofstream(source) << std::string(200'000, 'a') << "end"; }
  fs::permissions(source, fs::perms(0666));
  ASSERT_TRUE(copy_new_file(source, dir_ / "import.wav").has_value());
  EXPECT_EQ(read(dir_ / "import.wav"), read(source));
  EXPECT_EQ(mode_of(dir_ / "import.wav"), 0600u);

  const mode_t umask_before = ::umask(077);
  ASSERT_TRUE(copy_new_file(source, dir_ / "program", {.mode = 0755}).has_value());
  ::umask(umask_before);
  EXPECT_EQ(mode_of(dir_ / "program"), 0755u);

  fs::create_symlink(source, dir_ / "link.wav");
  ASSERT_TRUE(copy_new_file(dir_ / "link.wav", dir_ / "through-link.wav").has_value());
  EXPECT_EQ(read(dir_ / "through-link.wav"), read(source));
  EXPECT_FALSE(copy_new_file(dir_ / "link.wav", dir_ / "refused.wav", {.follow_source_link = false}).has_value());
  EXPECT_FALSE(fs::exists(dir_ / "refused.wav"));

  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  auto not_a_file = copy_new_file(dir_ / "pipe", dir_ / "from-pipe.wav");
  ASSERT_FALSE(not_a_file.has_value());
  EXPECT_EQ(not_a_file.error().path, dir_ / "pipe");
  EXPECT_FALSE(fs::exists(dir_ / "from-pipe.wav"));

  { std::ofstream(dir_ / "taken.wav") << "mine"; }
  auto taken = copy_new_file(source, dir_ / "taken.wav");
  ASSERT_FALSE(taken.has_value());
  EXPECT_EQ(taken.error().code, std::errc::file_exists);
  EXPECT_EQ(read(dir_ / "taken.wav"), "mine");
  fs::create_symlink(dir_ / "elsewhere.wav", dir_ / "out-link.wav");
  EXPECT_FALSE(copy_new_file(source, dir_ / "out-link.wav").has_value());
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere.wav"));
}

// What stands under a file's name in a shared folder is not always a file:
// each of these is refused at once, and the limit counts the bytes read.
TEST_F(Files, OnlyARegularFileWithinItsLimitIsRead) {
  { std::ofstream(dir_ / "batch") << "twelve bytes"; }
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir_ / "zeros");
  fs::create_symlink(dir_ / "batch", dir_ / "link");
  fs::create_directories(dir_ / "folder");

  const struct {
    const char* name;
    ReadOptions options;
    std::optional<std::error_code> refused;  // none: read whole
  } cases[] = {
      {"batch", {}, std::nullopt},
      {"batch", {.max_bytes = 12}, std::nullopt},
      {"batch", {.max_bytes = 11}, make_error_code(ReadRefusal::too_large)},
      {"link", {}, std::nullopt},
      {"link", {.follow_links = false}, std::make_error_code(std::errc::too_many_symbolic_link_levels)},
      {"fifo", {}, make_error_code(ReadRefusal::not_a_regular_file)},
      {"zeros", {}, make_error_code(ReadRefusal::not_a_regular_file)},
      {"folder", {}, std::make_error_code(std::errc::is_a_directory)},
      {"missing", {}, std::make_error_code(std::errc::no_such_file_or_directory)},
  };
  for (const auto& c : cases) {
    auto read = read_regular_file(dir_ / c.name, c.options);
    if (!c.refused) {
      ASSERT_TRUE(read.has_value()) << c.name << ": " << read.error().code.message();
      EXPECT_EQ(*read, "twelve bytes") << c.name;
    } else {
      ASSERT_FALSE(read.has_value()) << c.name;
      EXPECT_EQ(read.error().code, *c.refused) << c.name << ": " << read.error().code.message();
      EXPECT_EQ(read.error().path, dir_ / c.name);
    }
  }
  // Callers that test for the system's conditions still recognise the refusals.
  EXPECT_EQ(make_error_code(ReadRefusal::not_a_regular_file), std::errc::invalid_argument);
  EXPECT_EQ(make_error_code(ReadRefusal::too_large), std::errc::file_too_large);
}

TEST(NoRoom, AFullDiskOrQuotaIsToldInEitherSystemCategory) {
  struct Case {
    std::error_code error;
    bool no_room;
  };
  const Case cases[] = {
      {{ENOSPC, std::generic_category()}, true},
      {{ENOSPC, std::system_category()}, true},  // as an fsync's errno is kept
      {{EDQUOT, std::generic_category()}, true},
      {{EDQUOT, std::system_category()}, true},
      {{EIO, std::system_category()}, false},
      {{EACCES, std::generic_category()}, false},
      {{}, false},
      // Another category's number that happens to equal ENOSPC is not a full disk.
      {{ENOSPC, std::iostream_category()}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(no_room(c.error), c.no_room) << c.error.category().name() << " " << c.error.value();
    if (c.error.category() != std::iostream_category())
      EXPECT_EQ(no_room(c.error.value()), c.no_room) << c.error.value();
  }
}

}  // namespace
}  // namespace qarn_support
