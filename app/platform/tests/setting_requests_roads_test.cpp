// An assistant's setting change through `corvane mcp` beside the desktop
// program under Xvfb: the request crosses through the library, the change
// poller's worker applies it, and the page hears of it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop_sandbox.hpp"

namespace corvane::testing {
namespace {

using ::testing::HasSubstr;

TEST(SettingRequestRoads, AnAssistantsThemeReachesSettingsAndThePage) {
  Sandbox box;
  box.drive_road("setting_request");
  EXPECT_THAT(file_text(box.data() / "settings.json"), HasSubstr("\"theme_variant\": \"midnight\""));
  EXPECT_THAT(file_text(box.out() / "page.txt"), HasSubstr("settings://applied"));
  // The tool waits for the worker and reports the change as made.
  EXPECT_THAT(file_text(box.out() / "mcp.out"), HasSubstr("\"state\": \"applied\""));
}

// The sync handle of the running program takes an assistant's sync choices:
// the road checks the selection in the library after each.
TEST(SettingRequestRoads, AnAssistantsSyncChoicesReachTheSyncSelection) {
  Sandbox box;
  box.drive_road("sync_request");
  EXPECT_THAT(file_text(box.out() / "mcp.out"), HasSubstr("\"state\": \"applied\""));
  EXPECT_THAT(file_text(box.out() / "voiceprints.out"), HasSubstr("\"state\": \"pending\""));
  EXPECT_EQ(file_text(box.out() / "exit.rc"), "0\n");
}

}  // namespace
}  // namespace corvane::testing
