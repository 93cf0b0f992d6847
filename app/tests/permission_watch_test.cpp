// The permission watch over scripted readings and a clock the test moves:
// the microphone notice once per recording, the system-audio notice after
// twenty seconds of silence while another program plays, a new recording
// starting afresh, and the loop's event and log lines.
#include <gtest/gtest.h>

#include <functional>

#include "app_test_support.hpp"
#include "corvane/shell/permission_watch.hpp"
#include "recorder_test_support.hpp"

namespace corvane {
namespace permission_watch_test {

using permission_watch::Action;
using qarn_audio::permission::MicAccess;
using testing::MemoryLog;
using testing::RecorderShell;

// The system as the watch reads it at the test's clock: the microphone's
// state, a system-audio capture silent since `silent_since`, and whether
// another program plays at each moment.
struct ScriptedReadings final : permission_watch::Readings {
  std::uint64_t now = 0;
  MicAccess access = MicAccess::Authorized;
  std::optional<std::uint64_t> silent_since;
  std::optional<std::uint64_t> heard_at;
  std::function<bool(std::uint64_t)> others_play = [](std::uint64_t) { return false; };
  bool grants = false;
  int asked = 0;

  MicAccess mic_access() override { return access; }
  std::optional<std::pair<std::uint64_t, bool>> system_audio_silence() override {
    if (!silent_since) return std::nullopt;
    return std::pair{now - *silent_since, heard_at && *heard_at <= now};
  }
  bool other_process_output_running() override { return others_play(now); }
  void ask_for_mic(std::function<void(bool)> answered) override {
    ++asked;
    answered(grants);
  }
};

std::vector<Action> looks(permission_watch::Watch& watch, ScriptedReadings& readings,
                          const std::optional<std::string>& meeting, std::uint64_t at) {
  readings.now = at;
  return watch.look(meeting, at, readings);
}

TEST(PermissionWatch, ARefusedMicrophoneIsReportedOncePerRecording) {
  permission_watch::Watch watch;
  ScriptedReadings readings;
  readings.access = MicAccess::Denied;
  const std::vector<Action> notice = {Action::MicNeeded};
  EXPECT_EQ(looks(watch, readings, "M1", 0), notice);
  for (std::uint64_t t = 2000; t <= 10000; t += 2000) EXPECT_TRUE(looks(watch, readings, "M1", t).empty()) << t;
  EXPECT_EQ(looks(watch, readings, "M2", 12000), notice) << "a new recording starts afresh";
  EXPECT_TRUE(looks(watch, readings, "M2", 14000).empty());
  EXPECT_TRUE(looks(watch, readings, std::nullopt, 16000).empty());
  EXPECT_EQ(looks(watch, readings, "M2", 18000), notice) << "no recording forgets the last one";
  readings.access = MicAccess::Restricted;
  EXPECT_EQ(looks(watch, readings, "M3", 20000), notice);
}

TEST(PermissionWatch, AQuestionAtTheStartIsFollowedByTheNoticeWhenRefused) {
  permission_watch::Watch watch;
  ScriptedReadings readings;
  readings.access = MicAccess::NotDetermined;
  EXPECT_EQ(looks(watch, readings, "M1", 0), std::vector<Action>{Action::AskMic});
  EXPECT_TRUE(looks(watch, readings, "M1", 2000).empty());
  readings.access = MicAccess::Denied;
  EXPECT_EQ(looks(watch, readings, "M1", 4000), std::vector<Action>{Action::MicNeeded});
  EXPECT_TRUE(looks(watch, readings, "M1", 6000).empty());
}

TEST(PermissionWatch, SilentSystemAudioIsReportedOnceAfterAnotherProgramPlayedTwentySeconds) {
  struct Case {
    const char* name;
    std::function<bool(std::uint64_t)> others_play;
    std::optional<std::uint64_t> heard_at;
    bool tap_watched;
    std::optional<std::uint64_t> notice_at;
  };
  const Case cases[] = {
      {"plays from 4 s", [](std::uint64_t t) { return t >= 4000; }, std::nullopt, true, 24000},
      {"plays throughout", [](std::uint64_t) { return true; }, std::nullopt, true, 20000},
      {"a break restarts the count", [](std::uint64_t t) { return t < 10000 || t >= 13000; }, std::nullopt, true,
       33000},
      {"nobody plays", [](std::uint64_t) { return false; }, std::nullopt, true, std::nullopt},
      {"sound heard once", [](std::uint64_t) { return true; }, 5000, true, std::nullopt},
      {"no system-audio capture", [](std::uint64_t) { return true; }, std::nullopt, false, std::nullopt},
  };
  for (const auto& c : cases) {
    permission_watch::Watch watch;
    ScriptedReadings readings;
    readings.others_play = c.others_play;
    readings.heard_at = c.heard_at;
    if (c.tap_watched) readings.silent_since = 0;
    std::vector<std::uint64_t> notices;
    for (std::uint64_t t = 0; t <= 60000; t += 1000)
      for (Action action : looks(watch, readings, "M1", t))
        if (action == Action::SystemAudioNeeded) notices.push_back(t);
    EXPECT_EQ(notices, c.notice_at ? std::vector<std::uint64_t>{*c.notice_at} : std::vector<std::uint64_t>{})
        << c.name;
  }

  // Silent for 25 s while another program played 21 s: one notice; a new
  // recording starts its own count.
  permission_watch::Watch watch;
  ScriptedReadings readings;
  readings.silent_since = 0;
  readings.others_play = [](std::uint64_t t) { return t >= 4000; };
  EXPECT_TRUE(looks(watch, readings, "M1", 4000).empty());
  EXPECT_EQ(looks(watch, readings, "M1", 25000), std::vector<Action>{Action::SystemAudioNeeded});
  EXPECT_TRUE(looks(watch, readings, "M1", 27000).empty());
  EXPECT_TRUE(looks(watch, readings, "M2", 29000).empty());
  EXPECT_EQ(looks(watch, readings, "M2", 49000), std::vector<Action>{Action::SystemAudioNeeded});
}

TEST(PermissionWatch, TheLoopTellsThePageAndTheLogOfEachNotice) {
  auto& log = MemoryLog::install();
  RecorderShell shell;
  auto& [rig, app] = shell;
  ScriptedReadings readings;
  readings.access = MicAccess::NotDetermined;
  std::uint64_t clock = 0;
  int looks_left = 3;
  auto pause = [&] {
    clock += 2000;
    readings.now = clock;
    if (looks_left == 2) readings.access = MicAccess::Denied;  // the person said no
    return --looks_left > 0;
  };

  permission_watch::run(app, readings, [&] { return clock; }, pause);
  EXPECT_TRUE(app.events().empty()) << "nothing records";
  EXPECT_EQ(readings.asked, 0);

  ASSERT_EQ(rig.rec->start_tracked(recorder::Source::unknown).kind, recorder::StartOutcome::Kind::Started);
  readings.access = MicAccess::NotDetermined;
  looks_left = 3;
  permission_watch::run(app, readings, [&] { return clock; }, pause);
  EXPECT_EQ(readings.asked, 1);
  EXPECT_EQ(log.matching("microphone permission asked at the start of a recording: not allowed").size(), 1u);
  EXPECT_EQ(log.matching("recording: microphone permission not_determined").size(), 1u);
  EXPECT_EQ(log.matching("recording: microphone permission needed").size(), 1u);
  const auto events = app.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "permission://needed");
  EXPECT_EQ(events[0].second, std::string(R"({"kind":"microphone","message":")") +
                                  std::string(permission_watch::kMicrophoneMessage) + "\"}");
  // Linux has no setting that lets a program hear the computer's sound:
  // the sentence sends the person to the output Orvek records.
  EXPECT_EQ(permission_watch::needed_json("system_audio"),
            R"({"kind":"system_audio","message":"Orvek has not heard any sound from your computer in this )"
            R"(recording. If other people are talking, Linux may be keeping their side out: choose the output )"
            R"(they play to in Settings > Audio and permissions, under System audio."})");
}

}  // namespace permission_watch_test
}  // namespace corvane
