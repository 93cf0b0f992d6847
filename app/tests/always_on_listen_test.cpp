#include <gtest/gtest.h>

#include <thread>

#include "always_on_rig.hpp"
#include "qarn_core/repo/dictation.hpp"

namespace always_on_listen_test {

using namespace always_on_rig;
using always_on::AlwaysOnSettings;
using corvane::testing::MemoryLog;
using qarn_core::repo::Source;
using qarn_core::repo::Status;
using status::AlwaysOnState;

const AlwaysOnSettings kOn{.enabled = true, .min_speech_s = 1};

// Quiet, then 6 s of speech, then quiet.
std::vector<Next> six_seconds_of_speech() {
  auto items = audio_run(0, 600, 0.0F);
  for (auto& item : audio_run(600, 6'600, 0.1F)) items.push_back(std::move(item));
  for (auto& item : audio_run(6'600, 7'200, 0.0F)) items.push_back(std::move(item));
  return items;
}

TEST(AlwaysOnRetries, AMicrophoneThatNeverOpensIsTriedOnScheduleWithOneWarning) {
  auto& log = MemoryLog::install();
  Rig rig(kOn);
  auto listener = rig.listener();
  ASSERT_TRUE(listener);
  rig.run(*listener, 12'000);
  EXPECT_EQ(rig.mics->opened_at,
            (std::vector<std::uint64_t>{0, 250, 750, 1'750, 3'750, 5'750, 7'750, 9'750, 11'750}));
  EXPECT_EQ(log.matching("always-on: the microphone did not open: audio device error: no such microphone").size(), 1u);
  ASSERT_TRUE(listener->last_status());
  EXPECT_EQ(listener->last_status()->state, AlwaysOnState::Unavailable);
  EXPECT_EQ(listener->last_status()->reason, std::string(always_on::kMicUnavailable));
  EXPECT_EQ(always_on::retry_delay_ms(29), 2'000u);
  EXPECT_EQ(always_on::retry_delay_ms(30), 10'000u) << "from the 31st failure";

  // Once it opens, listening resumes and the run of failures is over.
  rig.mics->add({});
  rig.run(*listener, 14'000);
  EXPECT_EQ(listener->last_status()->state, AlwaysOnState::Listening);
}

TEST(AlwaysOnHolds, EachHoldPausesWithItsSentenceAndTheMicrophoneComesBackAtOnce) {
  struct Case {
    const char* name;
    std::function<void(Rig&, bool)> hold;
    std::string_view sentence;
  };
  const std::vector<Case> cases{
      {"recording", [](Rig& rig, bool on) { rig.control()->set_recording_hold(on); }, always_on::kRecordingRuns},
      {"dictation", [](Rig& rig, bool on) { rig.control()->set_dictation_hold(on); }, always_on::kDictationRuns},
      {"lock", [](Rig& rig, bool on) { rig.locked = on; }, always_on::kScreenLocked},
  };
  for (const Case& c : cases) {
    Rig rig(kOn);
    rig.mics->add({});
    rig.mics->add({});
    auto listener = rig.listener();
    rig.run(*listener, 1'000);
    ASSERT_EQ(listener->last_status()->state, AlwaysOnState::Listening) << c.name;

    c.hold(rig, true);
    const std::uint64_t held_at = rig.clock->now_ms();
    while (listener->last_status()->state != AlwaysOnState::Paused && rig.clock->now_ms() < held_at + 10'000)
      rig.run(*listener, rig.clock->now_ms() + 1);
    EXPECT_EQ(listener->last_status()->reason, std::string(c.sentence)) << c.name;
    EXPECT_LE(rig.clock->now_ms() - held_at, 5'100u) << c.name << ": a lock is noticed within 5 s";
    EXPECT_FALSE(listener->engine().microphone) << c.name;
    EXPECT_TRUE(rig.control()->wait_released(std::chrono::milliseconds(0))) << c.name;

    c.hold(rig, false);
    const std::uint64_t let_go_at = rig.clock->now_ms();
    while (listener->last_status()->state == AlwaysOnState::Paused && rig.clock->now_ms() < let_go_at + 10'000)
      rig.run(*listener, rig.clock->now_ms() + 1);
    ASSERT_EQ(rig.mics->opened_at.size(), 2u) << c.name;
    EXPECT_LE(rig.mics->opened_at[1] - let_go_at, 5'100u) << c.name;
    if (c.name != std::string_view("lock")) {
      EXPECT_EQ(rig.mics->opened_at[1], let_go_at) << c.name << ": no delay";
    }
  }
}

TEST(AlwaysOnHolds, ALockedScreenChangesNothingWhenPausingOnLockIsOff) {
  Rig rig(AlwaysOnSettings{.enabled = true, .pause_on_lock = false, .min_speech_s = 1});
  rig.mics->add({});
  rig.locked = true;
  auto listener = rig.listener();
  rig.run(*listener, 12'000);
  EXPECT_EQ(listener->last_status()->state, AlwaysOnState::Listening);
}

TEST(AlwaysOnConversations, SpeechThenSwitchingOffLeavesAMeetingToTranscribe) {
  auto& log = MemoryLog::install();
  const auto stops_before = log.matching("always-on: stopped").size();
  Rig rig(kOn);
  rig.mics->add(six_seconds_of_speech());
  auto listener = rig.listener();
  rig.run(*listener, 7'000);
  ASSERT_EQ(listener->last_status()->state, AlwaysOnState::Capturing);
  EXPECT_EQ(listener->last_status()->conversation_started_at, kWallStart + 300) << "300 ms of pre-roll";
  EXPECT_EQ(listener->last_status()->today_count, 1u);

  rig.set_settings(AlwaysOnSettings{.enabled = false, .min_speech_s = 1});
  EXPECT_FALSE(listener->pass()) << "listening stops";
  const auto meetings = rig.meetings();
  ASSERT_EQ(meetings.size(), 1u);
  const auto& meeting = meetings[0];
  EXPECT_EQ(meeting.source, Source::always_on);
  EXPECT_EQ(meeting.status, Status::processing);
  EXPECT_EQ(meeting.origin_device, "Desk");
  EXPECT_EQ(meeting.started_at, kWallStart + 300);
  ASSERT_TRUE(meeting.ended_at && meeting.duration_ms);
  EXPECT_GE(*meeting.duration_ms, 6'300);
  EXPECT_LE(*meeting.duration_ms, 7'300);
  EXPECT_GT(fs::file_size(rig.folder_of(meeting.id) / "mic.wav"), 6'300u * 32);
  EXPECT_TRUE(rig.control()->ctl().wake_queue) << "the queue is woken for it";
  EXPECT_EQ(listener->last_status()->state, AlwaysOnState::Off);
  EXPECT_EQ(log.matching("always-on: stopped").size(), stops_before + 1);
}

TEST(AlwaysOnConversations, TooLittleSpeechLeavesNothingBehind) {
  Rig rig(kOn);
  auto items = audio_run(0, 600, 0.0F);
  for (auto& item : audio_run(600, 1'100, 0.1F)) items.push_back(std::move(item));
  rig.mics->add(std::move(items));
  auto listener = rig.listener();
  rig.run(*listener, 1'200);
  ASSERT_EQ(listener->last_status()->state, AlwaysOnState::Capturing);
  EXPECT_EQ(rig.meetings().size(), 1u) << "filed while it runs";

  rig.set_settings(AlwaysOnSettings{.enabled = false, .min_speech_s = 1});
  EXPECT_FALSE(listener->pass());
  EXPECT_TRUE(rig.meetings().empty());
  EXPECT_TRUE(fs::is_empty(rig.dir.path() / "meetings"));
  EXPECT_EQ(listener->engine().sink().today(), 0u);
  EXPECT_FALSE(rig.control()->ctl().wake_queue);
}

TEST(AlwaysOnConversations, ADictationOrANewSplitSettingEndsTheOpenConversationAtOnce) {
  for (const bool by_dictation : {true, false}) {
    Rig rig(kOn);
    auto items = audio_run(0, 300, 0.0F);
    for (auto& item : audio_run(300, 3'300, 0.1F)) items.push_back(std::move(item));
    rig.mics->add(std::move(items));
    rig.mics->add({});
    auto listener = rig.listener();
    rig.run(*listener, 3'300);
    ASSERT_EQ(listener->last_status()->state, AlwaysOnState::Capturing);

    if (by_dictation) rig.control()->set_dictation_hold(true);
    else rig.set_settings(AlwaysOnSettings{.enabled = true, .split_after_min = 5, .min_speech_s = 1});
    listener->pass();
    const auto meetings = rig.meetings();
    ASSERT_EQ(meetings.size(), 1u);
    EXPECT_EQ(meetings[0].status, Status::processing) << by_dictation;
    if (!by_dictation) {
      EXPECT_EQ(listener->last_status()->state, AlwaysOnState::Listening);
      continue;
    }
    EXPECT_EQ(listener->last_status()->reason, std::string(always_on::kDictationRuns));
    rig.control()->set_dictation_hold(false);
    const std::uint64_t let_go_at = rig.clock->now_ms();
    listener->pass();
    EXPECT_EQ(rig.mics->opened_at.back(), let_go_at);
  }
}

TEST(AlwaysOnController, StartsOneThreadAndAQuickOffAndOnKeepsIt) {
  Rig rig(kOn);
  auto control = rig.control();
  EXPECT_TRUE(control->apply_settings(kOn)) << "the first turn on starts a thread";
  EXPECT_FALSE(control->apply_settings(kOn));
  // Off and on again before the thread looks: the same thread listens on.
  EXPECT_FALSE(control->apply_settings(AlwaysOnSettings{.enabled = false}));
  EXPECT_FALSE(control->apply_settings(kOn));
  EXPECT_TRUE(control->ctl().running);
  EXPECT_TRUE(control->ctl().enabled);
}

TEST(AlwaysOnController, StopsAtQuitAndAnswersASecondQuitAtOnce) {
  auto& log = MemoryLog::install();
  const auto starts_before = log.matching("always-on: started").size();
  const auto stops_before = log.matching("always-on: stopped").size();
  Rig rig(kOn);
  always_on::on_settings_changed(rig.app);
  always_on::on_settings_changed(rig.app);
  EXPECT_TRUE(rig.control()->ctl().running);

  EXPECT_TRUE(always_on::shutdown(rig.app, std::chrono::seconds(5)));
  EXPECT_FALSE(rig.control()->ctl().running);
  // The thread says so just after it counts as stopped.
  for (int i = 0; i < 100 && log.matching("always-on: stopped").size() == stops_before; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(log.matching("always-on: started").size(), starts_before + 1);
  EXPECT_EQ(log.matching("always-on: stopped").size(), stops_before + 1);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(always_on::shutdown(rig.app, std::chrono::seconds(5)));
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1)) << "a second quit does not wait";

  // After the quit listening never starts again.
  always_on::on_settings_changed(rig.app);
  EXPECT_FALSE(rig.control()->ctl().running);

  corvane::testing::RecordingApp bare;
  EXPECT_TRUE(always_on::shutdown(bare, std::chrono::seconds(5))) << "nothing registered";
}

}  // namespace always_on_listen_test
