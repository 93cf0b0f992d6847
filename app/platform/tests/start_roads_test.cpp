// The real program started on libraries it must not or cannot use: each
// refusal is shown in a window in front of the main one and leaves the
// library as it was, with Try again where starting again can end otherwise;
// a full disk is told as such, and Try again starts the program once there
// is room; a new library is private; a second desktop program on a library
// in use stops before it opens the database.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <random>

#include "desktop_sandbox.hpp"
#include "qarn_core/db/db.hpp"

namespace corvane::testing {
namespace {

using ::testing::HasSubstr;

unsigned permission_bits(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A library of the current version with nothing in it.
void make_library(const fs::path& data) { ASSERT_TRUE(qarn_core::Db::open(data / "corvane.db")); }

// The same bytes at every run.
std::string random_bytes(std::size_t size) {
  std::mt19937 generator(141);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xff);
  return bytes;
}

void cut_library(const fs::path& data, const std::function<std::uintmax_t(std::uintmax_t)>& kept) {
  make_library(data);
  fs::resize_file(data / "corvane.db", kept(fs::file_size(data / "corvane.db")));
}

void write_inside_library(const fs::path& data, std::size_t size) {
  make_library(data);
  const fs::path db = data / "corvane.db";
  std::fstream file(db, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(fs::file_size(db) / 2 - size / 2));
  file << random_bytes(size);
}

constexpr const char* kDamaged =
    "The library file \u2068{db}\u2069 is damaged, so Orvek cannot open it. Orvek left the file as it was, and the recordings "
    "beside it are untouched. Put a backup copy of the file in its place, then open Orvek again.";

TEST(StartRoads, AnUnusableLibraryIsExplainedInAWindowAndLeftAsItWas) {
  struct Case {
    const char* name;
    const char* road;
    std::function<void(const fs::path& data)> prepare;
    std::string reason;  // {db} and {data} stand for the paths
    int attempts;        // 2 where the window offers Try again
  };
  const Case cases[] = {
      {"random bytes", "refused",
       [](const fs::path& data) { write_file(data / "corvane.db", random_bytes(65536)); }, kDamaged, 1},
      {"cut to half", "refused",
       [](const fs::path& data) { cut_library(data, [](auto size) { return size / 2; }); }, kDamaged, 1},
      {"cut mid-page", "refused",
       [](const fs::path& data) { cut_library(data, [](auto size) { return size - 1000; }); }, kDamaged, 1},
      {"64 KB of random bytes inside", "refused", [](const fs::path& data) { write_inside_library(data, 65536); },
       kDamaged, 1},
      {"newer", "refused",
       [](const fs::path& data) {
         fs::create_directories(data);
         ASSERT_EQ(std::system(("sqlite3 '" + (data / "corvane.db").string() +
                                "' 'CREATE TABLE x (a); PRAGMA user_version = 99'")
                                   .c_str()),
                   0);
       },
       "The meeting database could not be opened: database schema version 99 is newer than the 23 this build "
       "supports",
       1},
      {"read-only folder", "readonly", make_library,
       "The library folder \u2068{data}\u2069 is read-only; Orvek needs to write to it.", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    c.prepare(box.data());
    const fs::path db = box.data() / "corvane.db";
    const std::string before = file_text(db);
    std::string reason = c.reason;
    if (auto at = reason.find("{db}"); at != std::string::npos) reason.replace(at, 4, db.string());
    if (auto at = reason.find("{data}"); at != std::string::npos) reason.replace(at, 6, box.data().string());

    box.drive_road(c.road);
    EXPECT_EQ(file_text(box.out() / "exit.rc"), "1\n");
    EXPECT_THAT(file_text(box.out() / "first.out"), HasSubstr("error while running the app: " + reason));
    EXPECT_EQ(file_text(box.out() / "attempts"), std::to_string(c.attempts) + "\n");
    EXPECT_GT(fs::file_size(box.out() / "start-failure.png"), 0u);
    EXPECT_EQ(file_text(db), before);
  }
}

// The disk is a 2 MB file system of the road's own, filled by a file; Try
// again, once the file is gone, starts the program with its library.
TEST(StartRoads, AFullDiskIsToldAndTryAgainStartsOnceThereIsRoom) {
  Sandbox box;
  make_library(box.data());
  box.drive_road("disk_full");
  EXPECT_THAT(file_text(box.out() / "first.out"),
              HasSubstr("error while running the app: The disk that holds the library folder \u2068" +
                        box.data().string() + "\u2069 is full (0 MB free), so Orvek could not write its library there. Free some space on it, "
                        "then choose Try again."));
  EXPECT_EQ(file_text(box.out() / "attempts"), "1\n");
  EXPECT_THAT(file_text(box.out() / "app.log"), HasSubstr("start: started on try 2"));
  EXPECT_EQ(file_text(box.out() / "exit.rc"), "0\n");
  EXPECT_GT(fs::file_size(box.out() / "start-failure.png"), 0u);
}

TEST(StartRoads, ANewLibraryIsPrivateWhateverTheUmask) {
  Sandbox box;
  box.drive_road("private");
  EXPECT_EQ(file_text(box.out() / "exit.rc"), "0\n");
  EXPECT_EQ(permission_bits(box.data()), 0700u);
  for (const char* file : {"corvane.db", "corvane.lock", "logs/app.log"})
    EXPECT_EQ(permission_bits(box.data() / file), 0600u) << file;
  for (const auto& entry : fs::recursive_directory_iterator(box.data()))
    EXPECT_EQ(permission_bits(entry.path()) & 077, 0u) << entry.path();
}

TEST(StartRoads, ASecondProgramInAnotherSessionFindsTheLibraryInUse) {
  Sandbox box;
  box.drive_road("in_use");
  EXPECT_EQ(file_text(box.out() / "second.rc"), "1\n");
  EXPECT_THAT(file_text(box.out() / "second.out"),
              HasSubstr("The library in \u2068" + box.data().string() +
                        "\u2069 is in use by another Orvek program, perhaps in another login session. Quit that one first."));
  EXPECT_GT(fs::file_size(box.out() / "in-use.png"), 0u);
  const std::string fds = file_text(box.out() / "second-fds");
  EXPECT_THAT(fds, HasSubstr("second.out")) << "the listing is of the second program";
  EXPECT_THAT(fds, ::testing::Not(HasSubstr("corvane.db")));
  EXPECT_EQ(file_text(box.out() / "exit.rc"), "0\n");
}

}  // namespace
}  // namespace corvane::testing
