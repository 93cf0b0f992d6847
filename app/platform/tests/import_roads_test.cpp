// The file pickers of the single-recording import in the real program under
// Xvfb: typed into the page, each shows the desktop's file chooser, and
// Escape there answers nothing.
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

}  // namespace
}  // namespace corvane::testing
