// The file panels of the real window layer under Xvfb: the dialog probe
// asks for them from a worker thread and closes them with Escape. The screen
// is a small one with no window manager, which every panel must fit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop_sandbox.hpp"

namespace corvane::testing {
namespace {

TEST(FilePanels, AnswerThroughTheMainLoopAndNeverBlockIt) {
  Sandbox box;
  const fs::path probe = qarn_test::binary_dir() / "app" / "platform" / "corvane_dialog_probe";
  EXPECT_EQ(box.run_in_session(probe.string(), 120, "800x600x24"), 0) << file_text(box.out() / "run.log");
  EXPECT_THAT(file_text(box.out() / "run.log"), ::testing::HasSubstr("dialog probe: PASS"));
}

}  // namespace
}  // namespace corvane::testing
