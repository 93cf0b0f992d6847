// The shell's own services in the real program under Xvfb: the recording
// hot key pressed through XTest, the menu-bar item read and clicked over the
// session bus as a panel does, Ctrl+Q, a chord another program holds, the
// App Nap guard's log lines and the speaker tidy-up that runs once.
// backend_session.sh drives each road.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop_sandbox.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/repo/meetings.hpp"

namespace corvane::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::size_t count_of(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::vector<qarn_core::repo::Meeting> meetings_of(const Sandbox& box) {
  auto db = qarn_core::Db::open(box.data() / "corvane.db");
  EXPECT_TRUE(db.has_value());
  if (!db) return {};
  using qarn_core::repo::Status;
  auto all = qarn_core::repo::MeetingRepo(*db).list_by_status(
      {Status::recording, Status::processing, Status::ready, Status::failed});
  EXPECT_TRUE(all.has_value());
  return all.value_or(std::vector<qarn_core::repo::Meeting>{});
}

std::string log_of(const Sandbox& box) { return file_text(box.data() / "logs" / "app.log"); }

TEST(ShellRoads, TheHotKeyRecordsAndStopsAndCtrlQSavesTheRecordingBeforeQuitting) {
  Sandbox box;
  box.drive_road("hotkey");
  EXPECT_EQ(file_text(box.out() / "exit.rc"), "0\n");
  const std::string log = log_of(box);
  EXPECT_THAT(log, Not(HasSubstr("cannot register")));
  // The guard held off App Nap once for the first recording and its
  // processing, and again for the second.
  const std::string first = log.substr(0, log.find("App Nap: allowed again (idle)"));
  EXPECT_EQ(count_of(first, "App Nap: held off while recording or transcribing"), 1u) << log;
  EXPECT_EQ(count_of(log, "App Nap: held off while recording or transcribing"), 2u) << log;
  EXPECT_EQ(count_of(log, "App Nap: allowed again (idle)"), 1u);
  const auto saving = log.find("exit: stopping and saving the recording first");
  EXPECT_NE(saving, std::string::npos);
  EXPECT_LT(saving, log.find("exit: done"));
  const auto meetings = meetings_of(box);
  ASSERT_EQ(meetings.size(), 2u);
  // Both ends were written; the second meeting's processing waits for the
  // next start when the quit came first.
  for (const auto& m : meetings) EXPECT_TRUE(m.ended_at.has_value()) << m.id;
  EXPECT_THAT(log, Not(HasSubstr("stop on quit")));
}

TEST(ShellRoads, TheMenuBarItemStartsARecordingAndItsQuitSavesIt) {
  Sandbox box;
  box.drive_road("tray_quit");
  EXPECT_EQ(file_text(box.out() / "exit.rc"), "0\n");
  const std::string log = log_of(box);
  EXPECT_EQ(count_of(log, "exit: stopping and saving the recording first"), 1u) << log;
  const auto meetings = meetings_of(box);
  ASSERT_EQ(meetings.size(), 1u);
  EXPECT_TRUE(meetings[0].ended_at.has_value());
}

TEST(ShellRoads, AChordAnotherProgramHoldsBecomesAStartUpWarning) {
  Sandbox box;
  box.drive_road("hotkey_taken");
  EXPECT_THAT(log_of(box), HasSubstr("cannot register Super+Alt+Shift+R: another program holds the chord"));
  EXPECT_THAT(log_of(box), HasSubstr("WARN  corvane::detect: Mark this moment has no shortcut this run"));
  EXPECT_THAT(file_text(box.out() / "page.txt"),
              HasSubstr("Super+Alt+Shift+R could not be registered. Another app may be using it."));
}

TEST(ShellRoads, TheWebEnginesInspectorVariablesOpenNoInspectorWithoutAutomation) {
  Sandbox box;
  box.drive_road("inspector_env");
  EXPECT_EQ(file_text(box.out() / "exit.rc"), "0\n");
  const std::string log = log_of(box);
  EXPECT_EQ(count_of(log, "automation: ignored WEBKIT_INSPECTOR_SERVER in the environment"), 1u) << log;
  EXPECT_EQ(count_of(log, "automation: ignored WEBKIT_INSPECTOR_HTTP_SERVER in the environment"), 1u) << log;
}

TEST(ShellRoads, TheSpeakerTidyUpRunsOnceAndTheNextStartSkipsIt) {
  Sandbox box;
  box.drive_road("restart");
  const std::string log = log_of(box);
  EXPECT_EQ(count_of(log, "speaker tidy: 0 meeting(s) changed, 0 empty speaker(s) removed, 0 fragment(s) folded"),
            1u)
      << log;
  EXPECT_EQ(count_of(log, "starting 0.6.2"), 2u);
  EXPECT_THAT(file_text(box.data() / "settings.json"), HasSubstr("\"speakers_tidied_v1\": true"));
}

}  // namespace
}  // namespace corvane::testing
