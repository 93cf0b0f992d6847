#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "file_text.hpp"
#include "qarn_sync/crypto.hpp"
#include "qarn_sync/folder/files.hpp"
#include "temp_dir.hpp"

namespace qarn_sync::folder_files_test {
namespace {

namespace fs = std::filesystem;
using namespace qarn_sync::folder;

std::error_code errno_code(int value) { return {value, std::generic_category()}; }

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// File calls that fail the way some file systems and full or read-only
// drives do; tests run as root, where the real ones would not.
class FailingCalls : public FileSystem {
 public:
  std::error_code create_error;
  std::error_code link_error;
  std::error_code rename_no_replace_error;
  int rename_refusals = 0;
  int renames = 0;
  int renames_no_replace = 0;

  std::error_code create_new(const fs::path& path, std::span<const std::uint8_t> bytes) override {
    return create_error ? create_error : FileSystem::create_new(path, bytes);
  }
  std::error_code link(const fs::path& existing, const fs::path& name) override {
    return link_error ? link_error : FileSystem::link(existing, name);
  }
  std::error_code rename(const fs::path& from, const fs::path& to) override {
    ++renames;
    if (rename_refusals > 0) {
      --rename_refusals;
      return errno_code(EACCES);
    }
    return FileSystem::rename(from, to);
  }
  std::error_code rename_no_replace(const fs::path& from, const fs::path& to) override {
    ++renames_no_replace;
    return rename_no_replace_error ? rename_no_replace_error : FileSystem::rename_no_replace(from, to);
  }
};

class SyncFolderFiles : public ::testing::Test {
 protected:
  void put(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }
  qarn_test::TempDir dir_{"qarn-sync-files"};
  FailingCalls calls_;
  FileSystemOverride in_use_{calls_};
};

TEST_F(SyncFolderFiles, WriteNewRefusesATakenNameAndLeavesNoTemporaryFile) {
  put("1-1.ops", "theirs");
  auto written = files::write_new(dir_ / "1-1.ops", crypto::bytes_of("mine"));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), std::errc::file_exists);
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"1-1.ops"});
  EXPECT_EQ(qarn_test::file_text(dir_ / "1-1.ops"), "theirs");
  ASSERT_TRUE(files::write_new(dir_ / "2-2.ops", crypto::bytes_of("new")));
  EXPECT_EQ(qarn_test::file_text(dir_ / "2-2.ops"), "new");
  EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"1-1.ops", "2-2.ops"}));
}

// Cloud drives' file systems without hard links: the write goes through a
// rename that never replaces, or where even that is missing, a look first.
TEST_F(SyncFolderFiles, WriteNewWithoutHardLinksStillNeverReplaces) {
  calls_.link_error = errno_code(EPERM);
  put("taken.json", "theirs");
  EXPECT_EQ(files::write_new(dir_ / "taken.json", crypto::bytes_of("mine")).error(), std::errc::file_exists);
  ASSERT_TRUE(files::write_new(dir_ / "free.json", crypto::bytes_of("mine")));
  EXPECT_EQ(calls_.renames_no_replace, 2);

  calls_.rename_no_replace_error = errno_code(EINVAL);
  EXPECT_EQ(files::write_new(dir_ / "taken.json", crypto::bytes_of("mine")).error(), std::errc::file_exists);
  ASSERT_TRUE(files::write_new(dir_ / "other.json", crypto::bytes_of("other")));
  EXPECT_EQ(qarn_test::file_text(dir_ / "taken.json"), "theirs");
  EXPECT_EQ(qarn_test::file_text(dir_ / "free.json"), "mine");
  EXPECT_EQ(qarn_test::file_text(dir_ / "other.json"), "other");
  EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"free.json", "other.json", "taken.json"}));
}

TEST_F(SyncFolderFiles, WriteReplaceWaitsOutABriefRefusalAndGivesUpAfterFourTries) {
  put("device.json", "old");
  calls_.rename_refusals = 3;
  ASSERT_TRUE(files::write_replace(dir_ / "device.json", crypto::bytes_of("new")));
  EXPECT_EQ(qarn_test::file_text(dir_ / "device.json"), "new");

  calls_.renames = 0;
  calls_.rename_refusals = 4;
  auto refused = files::write_replace(dir_ / "device.json", crypto::bytes_of("newer"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), std::errc::permission_denied);
  EXPECT_EQ(calls_.renames, 4);
  EXPECT_EQ(qarn_test::file_text(dir_ / "device.json"), "new");
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"device.json"});
}

TEST_F(SyncFolderFiles, FailedWritesBecomeTheUsersSentence) {
  struct Case {
    int error;
    std::string_view writing;
    std::string_view reading;
  };
  const std::vector<Case> cases = {
      {ENOENT, files::kFolderNotFound, files::kFolderNotFound},
      {EROFS, files::kCannotWrite, files::kCouldNotRead},
      {EACCES, files::kCannotWrite, files::kCouldNotRead},
      {ENOSPC, files::kDriveFull, files::kDriveFull},
      {EDQUOT, files::kDriveFull, files::kDriveFull},
      {EEXIST, files::kCouldNotWrite, files::kCouldNotRead},
      {EIO, files::kCouldNotWrite, files::kCouldNotRead},
  };
  for (const auto& c : cases) {
    calls_.create_error = errno_code(c.error);
    auto written = files::write_new(dir_ / "x.json", crypto::bytes_of("x"));
    ASSERT_FALSE(written);
    const auto as_written = files::io_error(written.error(), true);
    EXPECT_TRUE(as_written.is(SyncError::Kind::Config));
    EXPECT_EQ(as_written.message(), c.writing) << c.error;
    EXPECT_EQ(files::io_error(written.error(), false).message(), c.reading) << c.error;
  }
  EXPECT_TRUE(names_in(dir_.path()).empty());
}

TEST_F(SyncFolderFiles, SweepRemovesOnlyTemporaryFilesOlderThanAnHour) {
  const auto now = fs::file_time_type::clock::now();
  const std::vector<std::pair<std::string, std::chrono::seconds>> files = {
      {".tmp-01ARZ3NDEKTSV4RRFFQ69G5FA1", std::chrono::seconds(7200)},
      {".tmp-01ARZ3NDEKTSV4RRFFQ69G5FA2", std::chrono::seconds(3599)},
      {".tmp-01ARZ3NDEKTSV4RRFFQ69G5FA3", std::chrono::seconds(-600)},
      {"report.tmp-1", std::chrono::seconds(7200)},
      {"1-1.ops", std::chrono::seconds(7200)},
  };
  for (const auto& [name, age] : files) {
    put(name, "x");
    fs::last_write_time(dir_ / name, now - age);
  }
  fs::create_directory(dir_ / ".tmp-folder");
  fs::last_write_time(dir_ / ".tmp-folder", now - std::chrono::hours(3));
  files::sweep_temps(dir_.path());
  EXPECT_EQ(names_in(dir_.path()),
            (std::vector<std::string>{".tmp-01ARZ3NDEKTSV4RRFFQ69G5FA2", ".tmp-01ARZ3NDEKTSV4RRFFQ69G5FA3",
                                      ".tmp-folder", "1-1.ops", "report.tmp-1"}));
  files::sweep_temps(dir_ / "missing");
}

TEST(SyncFolderNames, DeviceKeysAreUpperCaseAsciiIds) {
  EXPECT_EQ(files::device_key("01jabc-_z"), "01JABC-_Z");
  EXPECT_EQ(files::device_key(std::string(64, 'a')), std::string(64, 'A'));
  for (std::string bad : {std::string(), std::string(65, 'a'), std::string("a b"), std::string("é"),
                          std::string("a.b")})
    EXPECT_EQ(files::device_key(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace qarn_sync::folder_files_test
