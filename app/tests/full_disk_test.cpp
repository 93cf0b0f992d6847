// The page's changes on a library whose disk fills while Orvek runs: a star
// and a new task each say that the disk is full. The disk is a 2 MB file
// system of the harness's own (bubblewrap's, which needs no privilege),
// holding the library with the write-ahead files a running program keeps,
// and then filled by a file.
#include <gtest/gtest.h>

#include "app_test_support.hpp"
#include "cmd_harness_run.hpp"
#include "corvane/bridge/helpers.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "small_disk.hpp"

namespace corvane::full_disk_test {
namespace {

namespace fs = std::filesystem;
using qarn_test::shell_quoted;

TEST(FullDisk, AStarAndANewTaskSayTheDiskIsFull) {
  testing::TempDir dir;
  const fs::path library = dir.path() / "library";
  const fs::path seed = dir.path() / "seed";
  std::string meeting;
  {
    auto db = qarn_core::Db::open(library / "corvane.db");
    ASSERT_TRUE(db);
    auto made = qarn_core::repo::MeetingRepo(*db).create({.title = "Plan", .started_at = 1000});
    ASSERT_TRUE(made);
    meeting = made->id;
  }
  // The harness leaves the library as a running program holds it.
  ASSERT_EQ(testing::run_harness(library, "list_meetings", "{}").status, 0);
  fs::copy(library, seed, fs::copy_options::recursive);

  const std::string fill = "cp -a " + shell_quoted((seed / ".").string()) + " " + shell_quoted(library.string()) +
                           " && dd if=/dev/zero of=" + shell_quoted((library / "filler").string()) +
                           " bs=4k 2>/dev/null; exec \"$@\"";
  const std::string on_full_disk =
      qarn_test::small_disk_prefix(library, 2'097'152) + " sh -c " + shell_quoted(fill) + " sh";
  const auto run = testing::run_harness_steps(
      library,
      {"set_meeting_starred", nlohmann::json({{"id", meeting}, {"starred", true}}).dump(), "create_task",
       nlohmann::json({{"input", {{"text", "Send the deck"}}}}).dump()},
      on_full_disk);
  const auto answers = run.answers();
  ASSERT_EQ(answers.size(), 2u) << ::testing::PrintToString(run.log);
  for (const auto& answer : answers) EXPECT_EQ(answer.value("error", ""), commands::kDiskFull) << answer.dump();
}

}  // namespace
}  // namespace corvane::full_disk_test
