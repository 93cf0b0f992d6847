// The imports of the real program under Xvfb: the file pickers of the
// single-recording import, typed into the page, each show the desktop's file
// chooser, and Escape there answers nothing; a folder named with
// "--import-dir" is imported without the page, once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop_sandbox.hpp"

namespace corvane::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(ImportRoads, ThePickersShowTheChooserAndAnswerNothingWhenCancelled) {
  Sandbox box;
  box.drive_road("pickers");
  const std::string one = file_text(box.out() / "pick_audio_file.txt");
  const std::string many = file_text(box.out() / "pick_audio_files.txt");
  EXPECT_THAT(one, HasSubstr("\nnull\n")) << one;
  EXPECT_THAT(many, HasSubstr("\n[]\n")) << many;
  EXPECT_THAT(one + many, Not(HasSubstr("Error:")));
}

TEST(ImportRoads, AFolderNamedAtLaunchIsImportedOnceWithoutThePage) {
  Sandbox box;
  box.drive_road("import_dir");
  const std::string log = file_text(box.data() / "logs" / "app.log");
  EXPECT_THAT(log, HasSubstr("import-dir: 2 created, 0 updated, 0 unchanged, 0 skipped"));
  EXPECT_THAT(log, HasSubstr("import-dir: 0 created, 0 updated, 2 unchanged, 0 skipped"));
  EXPECT_THAT(log, HasSubstr("import-dir: the folder does not exist"));
  // The launch that also toggles dictation imports nothing: two runs only.
  std::size_t runs = 0;
  for (std::size_t at = log.find(" created, "); at != std::string::npos; at = log.find(" created, ", at + 1)) ++runs;
  EXPECT_EQ(runs, 2u) << log;
  const fs::path titles = box.out() / "titles.txt";
  box.run("{ sqlite3 '" + (box.data() / "corvane.db").string() +
          "' \"SELECT title FROM meetings ORDER BY started_at\" > '" + titles.string() + "'; }");
  EXPECT_EQ(file_text(titles), "beta review\nalpha review\n");
}

}  // namespace
}  // namespace corvane::testing
