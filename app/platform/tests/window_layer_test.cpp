// What the real window layer shows under Xvfb: the main window's in-view
// answer that the recording ticker's stop notice follows, the dictation
// pill drawing the published dictation states and letting a click on its
// place through to the window beneath, and a floating window that
// leaves the keyboard alone when shown and takes it when clicked into.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop_sandbox.hpp"

namespace corvane::testing {
namespace {

TEST(WindowLayer, TheMainWindowIsInViewOnlyWhileShownAndThePillDrawsEachDictationState) {
  Sandbox box;
  const fs::path probe = qarn_test::binary_dir() / "app" / "platform" / "corvane_window_layer_probe";
  EXPECT_EQ(box.run_in_session(probe.string()), 0) << file_text(box.out() / "run.log");
  EXPECT_THAT(file_text(box.out() / "run.log"), ::testing::HasSubstr("window layer probe: PASS"));
}

}  // namespace
}  // namespace corvane::testing
