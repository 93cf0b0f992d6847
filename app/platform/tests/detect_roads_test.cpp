// Call detection through the real program: fake call programs (pacat copied
// under a meeting application's or a browser's name) record from the
// microphone of a private sound server, and detect_session.sh watches what
// the program does about them: the library's meetings, the page's
// "detect://status" events, the log and the autostart entry.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "desktop_sandbox.hpp"
#include "qarn_core/account/account_state.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/repo/calendar.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_detect/autostart.hpp"
#include "test_paths.hpp"

namespace corvane::testing {
namespace {

using ::testing::HasSubstr;

const fs::path kWindowProbe = qarn_test::binary_dir() / "app" / "platform" / "corvane_window_probe";

class DetectRoads : public ::testing::Test {
 protected:
  // Runs one road; what went wrong is in out/problems, which must stay empty.
  void drive(const std::string& road, const std::string& screen = "1024x600x24") {
    fs::remove(box_.out() / "problems");
    static const fs::path script = qarn_test::source_dir() / "app" / "platform" / "tests" / "detect_session.sh";
    const int code = box_.run_in_session(
        script.string() + " " + kCorvane.string() + " " + kWindowProbe.string() + " " + box_.out().string() + " " +
            road,
        180, screen);
    EXPECT_EQ(code, 0) << file_text(box_.out() / "run.log");
    EXPECT_EQ(file_text(box_.out() / "problems"), "") << log();
  }

  std::string log() const { return file_text(box_.data() / "logs" / "app.log"); }
  double seconds_in(const std::string& name) const { return std::stod("0" + file_text(box_.out() / name)); }
  double offered_after() const { return seconds_in("offered_at.txt") - seconds_in("caller_started.txt"); }

  void write_detect_settings(const std::string& json) {
    fs::create_directories(box_.data());
    std::ofstream(box_.data() / "detect.json") << json;
  }
  fs::path autostart_entry() const { return box_.root() / "config" / "autostart" / "com.tallowby.corvane.login.desktop"; }
  void old_autostart_entry() {
    fs::create_directories(autostart_entry().parent_path());
    std::ofstream(autostart_entry()) << "[Desktop Entry]\nType=Application\nName=Orvek\nExec=/old/corvane --hidden\n";
  }
  // The settings file of the first start, with Restricted mode set.
  void set_restricted(bool on) {
    const fs::path path = box_.data() / "settings.json";
    std::string text = file_text(path);
    const std::string from = on ? "\"work_pc_mode\": false" : "\"work_pc_mode\": true";
    const std::string to = on ? "\"work_pc_mode\": true" : "\"work_pc_mode\": false";
    const auto at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    ASSERT_NE(text.find(to), std::string::npos) << text;
    std::ofstream(path) << text;
  }

  Sandbox box_;
};

TEST_F(DetectRoads, ARuleRecordsTheCallAndEndsItHalfAMinuteAfterTheAppLeft) {
  write_detect_settings(R"({"app_rules":{"zoom":"always"}})");
  drive("zoom");
  EXPECT_EQ(file_text(box_.out() / "meeting.txt"), "zoom|Zoom call\n");
  const double stopped = seconds_in("stopped_after.txt");
  EXPECT_GE(stopped, 30.0);
  EXPECT_LE(stopped, 33.5);
  EXPECT_THAT(log(), HasSubstr("Meeting ended, recording saved"));
}

TEST_F(DetectRoads, ABrowserWithoutAMeetingIsOfferedAfterFifteenSeconds) {
  drive("firefox");
  const std::string page = file_text(box_.out() / "page.txt");
  EXPECT_THAT(page, HasSubstr(R"("appId":"firefox","appName":"Firefox","title":"Firefox call","source":"other",)"
                              R"("mode":{"kind":"ask"},"bareBrowser":true})"));
  EXPECT_GE(offered_after(), 15.0);
  EXPECT_LE(offered_after(), 22.0);
}

// Fake clients under the names the call applications' Linux clients run as.
TEST_F(DetectRoads, TheLinuxClientsOfCallAppsAreOfferedUnderTheirApplications) {
  drive("linux_apps");
  const std::string page = file_text(box_.out() / "page.txt");
  for (const char* offered : {R"("appId":"teams","appName":"Microsoft Teams",)",
                              R"x("appId":"teams_classic","appName":"Microsoft Teams (classic)",)x",
                              R"("appId":"webex","appName":"Webex",)", R"("appId":"skype","appName":"Skype",)"})
    EXPECT_THAT(page, HasSubstr(offered));
}

TEST_F(DetectRoads, AMeetingWindowNamesTheBrowsersCall) {
  drive("meet");
  const std::string page = file_text(box_.out() / "page.txt");
  EXPECT_THAT(page, HasSubstr(R"("appId":"chrome","appName":"Google Chrome","title":"Weekly sync","source":"meet",)"
                              R"("mode":{"kind":"ask"},"bareBrowser":false})"));
  EXPECT_GE(offered_after(), 2.0);
  // Well before a bare browser's fifteen seconds, with room for a loaded machine.
  EXPECT_LE(offered_after(), 14.0);
}

TEST_F(DetectRoads, TheCalendarNamesTheCallAndAsksToRecordIt) {
  {
    auto db = qarn_core::Db::open(box_.data() / "corvane.db");
    ASSERT_TRUE(db) << db.error().message();
    const std::int64_t now = qarn_core::now_ms();
    auto stored = qarn_core::repo::CalendarRepo(*db).replace_for_supplier(
        "test calendar", {qarn_core::repo::NewUpcomingMeeting{.external_id = "standup",
                                                              .title = "Standup",
                                                              .starts_at = now - 2 * 60'000,
                                                              .ends_at = now + 13 * 60'000,
                                                              .source_app = "Zoom",
                                                              .auto_record = true}});
    ASSERT_TRUE(stored) << stored.error().message();
  }
  drive("calendar");
  EXPECT_EQ(file_text(box_.out() / "meeting.txt"), "zoom|Standup\n");
}

TEST_F(DetectRoads, AWatchThatKeepsStoppingIsRestartedThreeTimesThenGivenUp) {
  drive("gives_up");
  std::istringstream lines(file_text(box_.out() / "restarts.txt"));
  std::vector<double> times;
  for (double t = 0; lines >> t;) times.push_back(t);
  ASSERT_EQ(times.size(), 4u) << "the stop and three restarts: " << log();
  const double delays[] = {1.0, 5.0, 30.0};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_GE(times[i + 1] - times[i], delays[i] - 0.1) << i;
    EXPECT_LE(times[i + 1] - times[i], delays[i] + 2.0) << i;
  }
  const std::string page = file_text(box_.out() / "page.txt");
  EXPECT_THAT(page, HasSubstr(R"("watching":false,)"));
  EXPECT_THAT(page, HasSubstr(R"("todayCount":0},"watchError":"Call detection stopped. Restart the app."})"));
}

TEST_F(DetectRoads, RestrictedModeRemovesTheAutostartEntry) {
  drive("start");
  set_restricted(true);
  old_autostart_entry();
  drive("start");
  EXPECT_FALSE(fs::exists(autostart_entry()));
  EXPECT_THAT(log(), HasSubstr("open at login: off"));
}

TEST_F(DetectRoads, AnEntryFromBeforeTheChoiceKeepsStartAtLoginOn) {
  drive("start");
  set_restricted(false);
  // An install from before the choice has its setup guide behind it.
  qarn_core::account::AccountState onboarded;
  onboarded.onboarding_done = true;
  ASSERT_TRUE(qarn_core::account::save(box_.data(), onboarded));
  old_autostart_entry();
  drive("start");
  EXPECT_THAT(file_text(box_.data() / "detect.json"), HasSubstr("\"start_at_login\": true"));
  EXPECT_THAT(log(), HasSubstr("start at login: kept on for an install from before it became a choice"));
  if (qarn_detect::autostart::agent_target_ok(kCorvane.string())) {
    // The entry now starts this copy of the program.
    EXPECT_THAT(file_text(autostart_entry()), HasSubstr("Exec=\"" + kCorvane.string() + "\" --hidden\n"));
  } else {
    // A build in a temporary folder is never registered: the old entry stays.
    EXPECT_THAT(file_text(autostart_entry()), HasSubstr("Exec=/old/corvane --hidden\n"));
    EXPECT_THAT(log(), HasSubstr("open at login: the app runs from a temporary folder"));
  }
}

// A screen of 1280 by 800 without a window manager: the capsule follows the
// recording that the record chord starts, opens into its panel from the
// page's command, and the toast offers a call, each at its place; the mark
// chord marks the recording once and, with nothing recording, only logs.
TEST_F(DetectRoads, TheFloatingWindowsSitInTheirPlacesAndTheMarkChordMarksTheRecording) {
  drive("windows", "1280x800x24");
  EXPECT_EQ(file_text(box_.out() / "capsule.txt"), "340x64+470+16\n");
  EXPECT_EQ(file_text(box_.out() / "panel.txt"), "380x620+884+16\n");
  EXPECT_EQ(file_text(box_.out() / "toast.txt"), "380x140+884+644\n");
  // Only a restart quick enough to certainly fall inside the linger is
  // judged; a machine too loaded for one in four tries leaves it "slow".
  EXPECT_THAT(file_text(box_.out() / "capsule_kept.txt"), ::testing::AnyOf("yes\n", "slow\n"))
      << file_text(box_.out() / "restarts.txt");
  EXPECT_EQ(file_text(box_.out() / "marks.txt"), "1\n");
  EXPECT_EQ(file_text(box_.out() / "marks_after.txt"), "1\n") << "the idle chord marks nothing";
  const std::string page = file_text(box_.out() / "page.txt");
  EXPECT_THAT(page, HasSubstr("detect://marked"));
  EXPECT_THAT(page, ::testing::Not(HasSubstr("app://error")));
  const std::string app_log = log();
  EXPECT_THAT(app_log, HasSubstr("Ctrl+Alt+Shift+M with nothing recording"));
}

}  // namespace
}  // namespace corvane::testing
