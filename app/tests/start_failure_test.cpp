// The library database's failures at start in the window's words: which
// sentence each kind of failure gives, and whether Try again is offered. An
// I/O failure is told from a full disk by the room on the library's disk, so
// the table runs on a 2 MB disk of its own and on the roomy one beside it.
#include <gtest/gtest.h>

#include <cerrno>

#include "corvane/shell/start_failure.hpp"
#include "qarn_core/library/error.hpp"
#include "small_disk.hpp"
#include "temp_dir.hpp"

namespace corvane::start_failure_test {
namespace {

namespace fs = std::filesystem;
using qarn_core::Error;

constexpr int kIoErr = 10, kCantOpen = 14, kCorrupt = 11, kNotADb = 26, kFull = 13;

TEST(StartFailure, EachDatabaseFailureGivesItsSentenceAndTryAgainWhereItCanEndOtherwise) {
  const auto disk = qarn_test::small_disk();
  if (!disk) {
    qarn_test::TempDir dir("start-failure");
    qarn_test::rerun_on_small_disk(dir / "library", 2 << 20);
    return;
  }
  const fs::path full = *disk;
  const fs::path roomy = disk->parent_path();
  auto isolated = [](const fs::path& path) { return "\u2068" + path.string() + "\u2069"; };
  const std::string full_disk = "The disk that holds the library folder " + isolated(full) +
                                " is full (2 MB free), so Orvek could not write its library there. Free some space on "
                                "it, then choose Try again.";
  const std::string damaged = "The library file " + isolated(roomy / "corvane.db") +
                              " is damaged, so Orvek cannot open it. Orvek left the file as it was, and the "
                              "recordings beside it are untouched. Put a backup copy of the file in its place, then "
                              "open Orvek again.";
  struct Case {
    const char* name;
    Error error;
    fs::path data_dir;
    std::string why;
    bool can_retry;
  };
  const Case cases[] = {
      {"I/O error on a disk with room", Error::sqlite(kIoErr, kIoErr, "disk I/O error", EIO), roomy,
       "The meeting database could not be opened: database error: disk I/O error", true},
      {"file not opened on a disk with room", Error::sqlite(kCantOpen, kCantOpen, "unable to open database file"),
       roomy, "The meeting database could not be opened: database error: unable to open database file", true},
      {"I/O error on a full disk", Error::sqlite(kIoErr, kIoErr, "disk I/O error"), full, full_disk, true},
      {"database full", Error::sqlite(kFull, kFull, "database or disk is full"), full, full_disk, true},
      {"damaged", Error::sqlite(kCorrupt, kCorrupt, "database disk image is malformed"), roomy, damaged, false},
      {"not a database, on a full disk", Error::sqlite(kNotADb, kNotADb, "file is not a database"), full,
       "The library file " + isolated(full / "corvane.db") +
           " is damaged, so Orvek cannot open it. Orvek left the file as it was, and the recordings beside it are "
           "untouched. Put a backup copy of the file in its place, then open Orvek again.",
       false},
      {"newer schema", Error::schema_too_new(99, 18), roomy,
       "The meeting database could not be opened: database schema version 99 is newer than the 18 this build "
       "supports",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StartFailure failure = start_failure::database_failure(c.error, c.data_dir, "opened");
    EXPECT_EQ(failure.why, c.why);
    EXPECT_EQ(failure.can_retry, c.can_retry);
  }
}

}  // namespace
}  // namespace corvane::start_failure_test
