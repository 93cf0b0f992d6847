// The real program and the real window under Xvfb, each test with a display,
// a session bus and home folders of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>

#include "desktop_sandbox.hpp"
#include "test_paths.hpp"

namespace corvane::testing {
namespace {

using ::testing::HasSubstr;

const fs::path kProbe = qarn_test::binary_dir() / "app" / "platform" / "corvane_bridge_probe";
const fs::path kSession = qarn_test::source_dir() / "app" / "platform" / "tests" / "desktop_session.sh";
const fs::path kMediaSession = qarn_test::source_dir() / "app" / "platform" / "tests" / "media_session.sh";

TEST(Desktop, PageCallsCommandsThroughTheRealBridge) {
  Sandbox box;
  EXPECT_EQ(box.run_in_session(kProbe.string()), 0) << file_text(box.out() / "run.log");
  EXPECT_THAT(file_text(box.out() / "run.log"), HasSubstr("probe: PASS"));
}

// The page plays a meeting's audio from the program's media server, heard
// through a private sound server, while a file outside the meetings folder
// stays out of its reach.
TEST(Desktop, PagePlaysAMeetingsMixAndIsRefusedAFileOutsideTheMeetingsFolder) {
  Sandbox box;
  const int code = box.run_in_session(kMediaSession.string() + " " + kProbe.string() + " " + box.out().string());
  EXPECT_EQ(code, 0) << file_text(box.out() / "run.log");
  const std::string page = file_text(box.out() / "probe.out");
  EXPECT_EQ(file_text(box.out() / "problems"), "") << page;
  EXPECT_THAT(page, HasSubstr("probe: PASS"));
}

TEST(Desktop, WindowLoadsAndLaunchesImportTheAudioFilesTheyName) {
  Sandbox box;
  ASSERT_EQ(box.run_in_session(kSession.string() + " " + kCorvane.string() + " " + box.out().string()), 0);
  EXPECT_EQ(file_text(box.out() / "problems"), "") << file_text(box.data() / "logs" / "app.log");
  EXPECT_EQ(file_text(box.out() / "second.rc"), "0\n");
  const std::string log = file_text(box.data() / "logs" / "app.log");
  // Both launches write their start line; only the first starts the back end.
  std::size_t starts = 0;
  for (std::size_t at = log.find("starting 0.6.2"); at != std::string::npos; at = log.find("starting 0.6.2", at + 1))
    ++starts;
  EXPECT_EQ(starts, 2u);
  // The first launch's recording starts at 14:30 in New York; the second
  // launch's relative path is found in its own folder, and its text file is
  // not imported.
  const std::string meetings = file_text(box.out() / "meetings");
  EXPECT_THAT(meetings, HasSubstr("Weekly sync|1709667000000\n"));
  EXPECT_THAT(meetings, HasSubstr("call|"));
  EXPECT_EQ(std::ranges::count(meetings, '\n'), 2) << meetings;
  EXPECT_TRUE(fs::exists(box.data() / "corvane.db"));

  // A blank screen has a handful of colours; the page's text has many more.
  EXPECT_GT(std::stoi(file_text(box.out() / "colours")), 20);
  if (const char* keep = std::getenv("CORVANE_KEEP_SCREENSHOT")) fs::copy_file(box.out() / "shot.png", keep,
                                                                                fs::copy_options::overwrite_existing);
}

// Where no panel hosts indicators the menu-bar item becomes an X tray icon;
// the program goes on with it. (The icon's search for its folder once read
// past the end of GTK's list, which AddressSanitizer builds show.)
TEST(Desktop, TheMenuBarItemFallsBackToAnXTrayIcon) {
  Sandbox box;
  static const fs::path script = qarn_test::source_dir() / "app" / "platform" / "tests" / "tray_fallback_session.sh";
  const int code = box.run(box.env() + "timeout 120 " + Sandbox::with_display() + " " + script.string() + " " +
                           kCorvane.string() + " " + box.out().string());
  EXPECT_EQ(code, 0) << file_text(box.out() / "run.log");
  EXPECT_EQ(file_text(box.out() / "problems"), "") << file_text(box.out() / "corvane.out");
  EXPECT_EQ(file_text(box.out() / "rc"), "0\n") << file_text(box.data() / "logs" / "app.log");
}

TEST(Desktop, StartModesNeedNoDisplay) {
  struct Case {
    std::string args;
    int code;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"--after-update", 2, "--after-update needs the process id of the app that is quitting"},
      {"--after-update +", 2, "needs the process id"},
      {"--after-update 1", 2, "needs the process id"},
      {"--after-update 2147483647", 1, "--after-update: this program is not inside an app bundle"},
      {"mcp --data-dir /nowhere", 1, "The meeting database in /nowhere could not be opened"},
  };
  for (const auto& c : cases) {
    Sandbox box;
    // A copy without the engine beside it, so that the finishing step of an
    // update never starts the real app.
    const fs::path alone = box.root() / "alone" / "corvane";
    fs::create_directories(alone.parent_path());
    fs::copy_file(kCorvane, alone);
    // No DISPLAY and no session bus: touching the window layer would fail.
    EXPECT_EQ(box.run(box.env() + alone.string() + " " + c.args), c.code) << c.args;
    EXPECT_THAT(file_text(box.out() / "run.log"), HasSubstr(c.says)) << c.args;
    EXPECT_FALSE(fs::exists(box.data())) << c.args;
  }
}

}  // namespace
}  // namespace corvane::testing
