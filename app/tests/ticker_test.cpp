#include "corvane/shell/ticker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "app_test_support.hpp"
#include "corvane/detect/notify_macos.hpp"
#include "corvane/entry/notice_hooks.hpp"
#include "corvane/shell/events.hpp"
#include "qarn_core/db/db.hpp"
#include "recorder_test_support.hpp"

namespace corvane {
namespace {

using recorder::Active;
using recorder::LiveTurn;

TEST(Ticker, LiveSpeakerNeedsSixDecibelsAndSomeSound) {
  struct Case {
    float mic, system;
    std::optional<std::string_view> speaker;
  };
  for (const auto& c : std::vector<Case>{{1.0f, 0.8f, "you"},
                                         {0.1f, 0.1f, std::nullopt},
                                         {0.3f, 0.6f, "others"},
                                         {0.5f, 0.42f, std::nullopt},
                                         {0.0f, 0.2f, "others"}})
    EXPECT_EQ(live_speaker_for(c.mic, c.system), c.speaker) << c.mic << " " << c.system;
}

TEST(Ticker, TurnsGrowWhileTheSpeakerKeepsTalkingAndAreBounded) {
  Active a;
  update_live_fields(a, 1.0f, 0.0f, 50);
  update_live_fields(a, 1.0f, 0.0f, 150);
  update_live_fields(a, 0.0f, 0.0f, 250);
  update_live_fields(a, 1.0f, 0.0f, 451);  // 301 ms after the turn's end
  ASSERT_EQ(a.live_turns.size(), 2u);
  EXPECT_EQ(a.live_turns[0], (LiveTurn{"you", 0, 150}));
  EXPECT_EQ(a.live_turns[1], (LiveTurn{"you", 351, 451}));
  EXPECT_EQ(a.levels, (std::deque<float>{1.0f, 1.0f, 0.0f, 1.0f}));

  for (std::uint64_t i = 0; i < 240; ++i) update_live_fields(a, i % 2 ? 1.0f : 0.0f, i % 2 ? 0.0f : 1.0f, 1000 + i);
  EXPECT_EQ(a.live_turns.size(), 240u);
  EXPECT_EQ(a.live_turns.front().start_ms, 900u);  // the two first turns were dropped
  EXPECT_EQ(a.levels.size(), 5u);

  a.paused = true;
  update_live_fields(a, 1.0f, 0.0f, 5000);
  EXPECT_EQ(a.live_speaker, std::nullopt);
  update_live_fields(a, NAN, 0.25f, 5100);
  EXPECT_EQ(a.levels.back(), 0.25f);
}

TEST(Ticker, SendsStatusWhileRecordingOnly) {
  testing::RecordingApp app;
  testing::RecorderRig rig;
  tick(app, *rig.rec, 0);
  EXPECT_TRUE(app.events().empty());
  rig.rec->start_tracked(recorder::Source::unknown);
  rig.backend->capture->mic = 0.9f;
  rig.backend->capture->elapsed = 1'000;
  tick(app, *rig.rec, 100);
  ASSERT_EQ(app.events().size(), 1u);
  EXPECT_EQ(app.events()[0].first, "recording://status");
  auto status = nlohmann::json::parse(app.events()[0].second);
  EXPECT_EQ(status["liveSpeaker"], "you");
  EXPECT_EQ(status["liveTurns"].size(), 1u);
}

// The checks go by the ticker's clock: the recording's own time stands
// still here, as it does when its capture is stuck.
TEST(Ticker, DiskChecksEveryThirtySecondsSetClearOrStop) {
  testing::RecordingApp app;
  testing::RecorderRig rig;
  std::vector<std::string> notified;
  install_stop_notice(app, *rig.rec,
                      NoticeHooks{[] { return false; },
                                  [&](std::string_view title, std::string_view body) {
                                    notified.push_back(std::string(title) + ": " + std::string(body));
                                  }});
  rig.rec->start_tracked(recorder::Source::unknown);
  rig.backend->free = 1'500'000'000;
  rig.backend->capture->elapsed = 11'000;
  const std::uint64_t t0 = 7'000'000;
  tick(app, *rig.rec, t0);
  tick(app, *rig.rec, t0 + 29'999);
  EXPECT_EQ(rig.rec->status().disk_warning, std::nullopt);
  tick(app, *rig.rec, t0 + 30'000);
  EXPECT_EQ(rig.rec->status().disk_warning, "Low disk space: 1.3 GB left");
  rig.backend->free = 3'000'000'000;
  tick(app, *rig.rec, t0 + 60'000);
  EXPECT_EQ(rig.rec->status().disk_warning, std::nullopt);

  rig.backend->free = 100 * 1'048'576;
  tick(app, *rig.rec, t0 + 89'999);
  EXPECT_EQ(rig.rec->state(), recorder::RecState::Recording);
  auto before = app.events().size();
  tick(app, *rig.rec, t0 + 90'000);
  tick(app, *rig.rec, t0 + 90'100);
  EXPECT_EQ(rig.rec->state(), recorder::RecState::Idle);
  EXPECT_TRUE(rig.backend->capture->stopped);
  const std::string sentence =
      "The recording stopped because the disk is almost full (100 MB left). What was recorded is saved and being "
      "transcribed.";
  auto events = app.events();
  std::vector<std::pair<std::string, std::string>> after(events.begin() + static_cast<long>(before), events.end());
  ASSERT_EQ(after.size(), 1u);  // no status on the stopping tick, nothing while idle
  EXPECT_EQ(after[0].first, "app://error");
  EXPECT_EQ(nlohmann::json::parse(after[0].second)["message"], sentence);
  EXPECT_EQ(notified, std::vector<std::string>{"Orvek: " + sentence});
}

// A track that could not be written stops the capture with its time frozen
// where it failed. The next tick ends the recording and says when; the
// meeting goes to processing at once with the end the full library could not
// take, and on a full disk the promise to transcribe it once there is room is
// taken back when that processing ended.
TEST(Ticker, ACaptureThatCouldNotWriteEndsTheRecordingAndHandsItsMeetingOver) {
  struct Case {
    recorder::CaptureFault fault;
    std::string sentence;
    bool waits_for_room;
  };
  const std::vector<Case> cases{
      {recorder::CaptureFault::DiskFull,
       "The disk is full, so the recording stopped at 0:11. What was recorded until then is kept and will be "
       "transcribed as soon as some space is free.",
       true},
      {recorder::CaptureFault::WriteFailed,
       "The recording stopped at 0:11 because its audio could not be written to the disk. What was recorded until "
       "then is kept and being transcribed.",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    testing::RecordingApp app;
    testing::RecorderRig rig;
    install_stop_notice(app, *rig.rec, NoticeHooks{[] { return true; }, {}});
    rig.backend->free = 3'000'000'000;
    auto started = rig.rec->start_tracked(recorder::Source::unknown);
    rig.backend->capture->elapsed = 11'400;
    tick(app, *rig.rec, 0);
    // No room left: neither the end nor anything else can be written.
    rig.backend->free = 0;
    rig.backend->finish_fails = true;
    rig.backend->capture->fault = c.fault;
    auto before = app.events().size();
    tick(app, *rig.rec, 100);
    EXPECT_EQ(rig.rec->state(), recorder::RecState::Idle);
    auto events = app.events();
    ASSERT_EQ(events.size(), before + 1);
    EXPECT_EQ(events.back().first, "app://error");
    EXPECT_EQ(nlohmann::json::parse(events.back().second)["message"], c.sentence);

    ASSERT_EQ(rig.backend->processed_ids(), std::vector<std::string>{started.text});
    auto& hand_over = rig.backend->hand_overs[0];
    EXPECT_EQ(hand_over.end, std::pair(rig.backend->now + 11'400, std::int64_t{11'400}));
    EXPECT_FALSE(qarn_core::is_in_progress(started.text));
    if (hand_over.ended) hand_over.ended();
    const auto after = app.events();
    const auto withdrawn = std::count_if(after.begin(), after.end(), [&](const auto& event) {
      return event.first == "app://error-withdrawn" && nlohmann::json::parse(event.second)["message"] == c.sentence;
    });
    EXPECT_EQ(withdrawn, c.waits_for_room ? 1 : 0);
  }
}

// On a full disk the banner names the room the meeting's page says it
// waits for, and goes at once when the meeting is deleted, not when its
// wait next looks for room; an update of a meeting still there keeps it.
TEST(Ticker, TheFullDiskPromiseNamesItsRoomAndGoesWithItsMeeting) {
  testing::RecordingApp app;
  testing::RecorderRig rig;
  testing::TempDir dir;
  auto db = qarn_core::Db::open(dir.path() / "corvane.db");
  ASSERT_TRUE(db);
  auto shared = std::make_shared<state::AppState>();
  shared->db = std::make_shared<qarn_core::Db>(std::move(*db));
  app.states().manage(shared);
  install_stop_notice(app, *rig.rec, NoticeHooks{[] { return true; }, {}});
  rig.backend->free = 3'000'000'000;
  rig.backend->room = 17 * 1024 * 1024 + 1;
  auto started = rig.rec->start_tracked(recorder::Source::unknown);
  ASSERT_TRUE(shared->db->with_conn([&](qarn_core::Conn& conn) {
    return conn.execute(
        "INSERT INTO meetings (id, started_at, source, origin_device, status, created_at, updated_at) "
        "VALUES (?1, 1, 'unknown', 'dev', 'recording', 1, 1)",
        {started.text});
  }));
  rig.backend->capture->elapsed = 11'400;
  tick(app, *rig.rec, 0);
  rig.backend->capture->fault = recorder::CaptureFault::DiskFull;
  tick(app, *rig.rec, 100);
  const std::string sentence =
      "The disk is full, so the recording stopped at 0:11. What was recorded until then is kept and will be "
      "transcribed once 18 MB is free.";
  ASSERT_EQ(app.events().back().first, "app://error");
  EXPECT_EQ(nlohmann::json::parse(app.events().back().second)["message"], sentence);
  const auto withdrawals = [&] {
    const auto events = app.events();
    return std::count_if(events.begin(), events.end(), [&](const auto& event) {
      return event.first == "app://error-withdrawn" && nlohmann::json::parse(event.second)["message"] == sentence;
    });
  };

  events::emit_updated(app, started.text);
  EXPECT_EQ(withdrawals(), 0);
  ASSERT_TRUE(shared->db->with_conn([&](qarn_core::Conn& conn) {
    return conn.execute("DELETE FROM meetings WHERE id = ?1", {started.text});
  }));
  events::emit_updated(app, started.text);
  EXPECT_EQ(withdrawals(), 1);
  // The job ends after the delete: the banner is gone already.
  rig.backend->hand_overs.at(0).ended();
  EXPECT_EQ(withdrawals(), 1);
}

// A notification server that is there and counts the notices it shows.
class CountingNotifier final : public detect::notify_macos::Notifier {
 public:
  std::optional<detect::notify_macos::NotificationAccess> access(std::chrono::milliseconds) override {
    return detect::notify_macos::NotificationAccess::Allowed;
  }
  void post(std::string_view, std::string_view body) override {
    std::lock_guard lock(mutex_);
    bodies_.emplace_back(body);
  }
  std::vector<std::string> bodies() const {
    std::lock_guard lock(mutex_);
    return bodies_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> bodies_;
};

// The program's own hooks: a stop while the main window is in view shows
// only on the page; with the window hidden it is also a notification.
TEST(Ticker, TheStopNoticeIsANotificationOnlyWhileTheMainWindowIsOutOfView) {
  testing::RecordingApp app;
  auto notifier = std::make_shared<CountingNotifier>();
  app.states().manage<detect::notify_macos::Notifier>(notifier);
  testing::RecorderRig rig;
  install_stop_notice(app, *rig.rec, desktop_notice_hooks(app));
  auto stop_for_disk = [&] {
    rig.backend->free = 3'000'000'000;
    rig.rec->start_tracked(recorder::Source::unknown);
    rig.backend->free = 100 * 1'048'576;
    tick(app, *rig.rec, 0);
    tick(app, *rig.rec, 30'000);
    EXPECT_EQ(rig.rec->state(), recorder::RecState::Idle);
  };

  app.set_main_window_in_view(true);
  stop_for_disk();
  app.set_main_window_in_view(false);
  stop_for_disk();

  std::size_t errors = 0;
  for (const auto& [event, payload] : app.events()) errors += event == "app://error";
  EXPECT_EQ(errors, 2u);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (notifier->bodies().empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Give a wrongly posted second notice the time to arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(notifier->bodies().size(), 1u);
  EXPECT_TRUE(notifier->bodies()[0].starts_with("The recording stopped because the disk is almost full"));
}

}  // namespace
}  // namespace corvane
