// The real program started on libraries it must not or cannot use: each
// refusal is shown in a window and leaves the library as it was; a new
// library is private; a second desktop program on a library in use stops
// before it opens the database.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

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

TEST(StartRoads, AnUnusableLibraryIsExplainedInAWindowAndLeftAsItWas) {
  struct Case {
    const char* name;
    const char* road;
    std::function<void(const fs::path& data)> prepare;
    std::string reason;  // {db} and {data} stand for the paths
  };
  const Case cases[] = {
      {"garbage", "refused", [](const fs::path& data) { write_file(data / "corvane.db", std::string(8192, 'Z')); },
       "The meeting database could not be opened: database error: file is not a database"},
      {"cut mid-page", "refused",
       [](const fs::path& data) {
         make_library(data);
         fs::resize_file(data / "corvane.db", fs::file_size(data / "corvane.db") - 1000);
       },
       "The meeting database could not be opened: database error: {db} is damaged: it ends in the middle of a page"},
      {"newer", "refused",
       [](const fs::path& data) {
         fs::create_directories(data);
         ASSERT_EQ(std::system(("sqlite3 '" + (data / "corvane.db").string() +
                                "' 'CREATE TABLE x (a); PRAGMA user_version = 99'")
                                   .c_str()),
                   0);
       },
       "The meeting database could not be opened: database schema version 99 is newer than the 18 this build "
       "supports"},
      {"read-only folder", "readonly", make_library, "The library folder \u2068{data}\u2069 is read-only; Orvek needs to write to it."},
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
    EXPECT_GT(fs::file_size(box.out() / "start-failure.png"), 0u);
    EXPECT_EQ(file_text(db), before);
  }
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
