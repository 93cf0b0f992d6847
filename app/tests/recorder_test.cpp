#include "corvane/recording/recorder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

#include "corvane/commands/recording.hpp"
#include "corvane/recording/shared_settings.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "recorder_test_support.hpp"

namespace corvane::recorder {
namespace {

using testing::RecorderRig;
using Kind = StartOutcome::Kind;

TEST(Recorder, StartingTwiceGivesTheRunningMeetingAndCreatesNothing) {
  RecorderRig rig;
  auto first = rig.rec->start_tracked(Source::zoom);
  ASSERT_EQ(first.kind, Kind::Started);
  auto second = rig.rec->start_tracked(Source::teams);
  EXPECT_EQ(second.kind, Kind::AlreadyRecording);
  EXPECT_EQ(second.text, first.text);
  EXPECT_EQ(rig.backend->created, 1);
  auto status = rig.rec->status();
  EXPECT_EQ(status.state, RecState::Recording);
  EXPECT_EQ(status.source, "zoom");
  EXPECT_EQ(rig.rec->position()->first, first.text);
}

TEST(Recorder, SourceTextsReachTheStatusByTheirPageNames) {
  struct Case {
    std::optional<std::string> text;
    Source stored;
    const char* shown;
  };
  for (const auto& c : std::vector<Case>{{"zoom", Source::zoom, "zoom"},
                                         {"phone", Source::phone, "other"},
                                         {"imported:recording", Source::imported_recording, "import"},
                                         {"skype", Source::unknown, "other"},
                                         {std::nullopt, Source::unknown, "other"}}) {
    RecorderRig rig;
    ASSERT_TRUE(commands::recording::start(*rig.rec, c.text).has_value());
    EXPECT_EQ(rig.backend->sources.back(), c.stored);
    EXPECT_EQ(rig.rec->status().source, c.shown);
  }
}

TEST(Recorder, StoppingStatusKeepsItsFieldsAndTheEndIsWritten) {
  RecorderRig rig;
  auto started = rig.rec->start_tracked(Source::meet);
  rig.rec->set_title(started.text, "Weekly sync");
  EXPECT_EQ(rig.rec->status().meeting_name, "Weekly sync");
  rig.backend->capture->elapsed = 4'000;
  ASSERT_TRUE(rig.rec->stop().has_value());

  auto pushed = rig.statuses();
  auto stopping = std::find_if(pushed.begin(), pushed.end(), [](auto& s) { return s.state == RecState::Stopping; });
  ASSERT_NE(stopping, pushed.end());
  EXPECT_EQ(stopping->meeting_id, started.text);
  EXPECT_EQ(stopping->elapsed_ms, 4'000u);
  EXPECT_EQ(stopping->meeting_name, "Recording");
  EXPECT_EQ(stopping->source, "meet");
  EXPECT_EQ(to_json(*stopping), nlohmann::ordered_json::parse(to_json(*stopping)).dump());
  auto stopping_json = nlohmann::json::parse(to_json(*stopping));
  EXPECT_FALSE(stopping_json.contains("liveTurns"));
  EXPECT_TRUE(stopping_json["levels"].empty());
  EXPECT_TRUE(stopping_json["liveSpeaker"].is_null());

  EXPECT_EQ(pushed.back().state, RecState::Idle);
  ASSERT_EQ(rig.backend->finished.size(), 1u);
  // The capture's own duration (elapsed + 7 here) is the meeting's.
  EXPECT_EQ(rig.backend->finished[0], std::make_tuple(started.text, rig.backend->now + 4'007, 4'007));
  EXPECT_EQ(rig.backend->processed_ids(), std::vector<std::string>{started.text});
  EXPECT_EQ(rig.rec->state(), RecState::Idle);
}

TEST(Recorder, SequenceNumbersRiseStrictlyAcrossThreads) {
  RecorderRig rig;
  rig.rec->start_tracked(Source::unknown);
  std::vector<std::uint64_t> seen[4];
  std::vector<std::thread> threads;
  for (auto& list : seen)
    threads.emplace_back([&rig, &list] {
      for (int i = 0; i < 200; ++i) list.push_back(rig.rec->status().seq);
    });
  for (auto& t : threads) t.join();
  std::vector<std::uint64_t> all;
  for (auto& list : seen) {
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    EXPECT_EQ(std::adjacent_find(list.begin(), list.end()), list.end());
    all.insert(all.end(), list.begin(), list.end());
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  EXPECT_GT(rig.rec->status().seq, all.back());
  EXPECT_EQ(rig.statuses().front().seq, 1u);
}

// What was captured is handed over at once, whatever failed: an end that
// could not be saved goes with it for the job to save, and a capture stopped
// on a full disk has its promise to transcribe it once there is room taken
// back when the job ended. The recorder itself waits for nothing.
TEST(Recorder, AFailedFinishOrCaptureStillHandsTheMeetingOverAtOnce) {
  struct Case {
    const char* name;
    bool finish_fails;
    bool stop_fails;
    CaptureFault fault;
    std::string error;
    bool takes_back;
  };
  const std::string full = capture_fault_sentence(CaptureFault::DiskFull, 1'500);
  for (const auto& c : {Case{"the end not saved", true, false, CaptureFault::None, std::string(kEndNotSaved), false},
                        Case{"an unclean stop", false, true, CaptureFault::None, std::string(kNotStoppedCleanly), false},
                        Case{"a full disk", true, false, CaptureFault::DiskFull, full, true}}) {
    SCOPED_TRACE(c.name);
    RecorderRig rig;
    std::vector<std::string> withdrawn;
    rig.rec->install_stop_notice([](const std::string&) {},
                                 [&withdrawn](const std::string& sentence) { withdrawn.push_back(sentence); });
    rig.backend->finish_fails = c.finish_fails;
    rig.backend->capture->stop_fails = c.stop_fails;
    rig.backend->capture->elapsed = 1'500;
    auto started = rig.rec->start_tracked(Source::unknown);
    rig.backend->capture->fault = c.fault;
    auto stopped = rig.rec->stop();
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error(), c.error);
    EXPECT_EQ(rig.rec->state(), RecState::Idle);
    ASSERT_EQ(rig.backend->processed_ids(), std::vector<std::string>{started.text});
    EXPECT_FALSE(qarn_core::is_in_progress(started.text));
    EXPECT_FALSE(qarn_core::waits_for_room(started.text));
    auto& hand_over = rig.backend->hand_overs[0];
    // An unclean stop keeps the time read before it; a clean one gives its own.
    const std::int64_t duration = c.stop_fails || c.fault != CaptureFault::None ? 1'500 : 1'507;
    const auto end = std::pair(rig.backend->now + duration, duration);
    if (c.finish_fails) {
      EXPECT_TRUE(rig.backend->finished.empty());
      EXPECT_EQ(hand_over.end, end);
    } else {
      EXPECT_EQ(rig.backend->finished, (std::vector{std::tuple(started.text, end.first, end.second)}));
      EXPECT_FALSE(hand_over.end.has_value());
    }
    EXPECT_EQ(static_cast<bool>(hand_over.ended), c.takes_back);
    if (hand_over.ended) hand_over.ended();
    EXPECT_EQ(withdrawn, c.takes_back ? std::vector<std::string>{full} : std::vector<std::string>{});
  }
}

TEST(Recorder, FailedStartsLeaveNothingBehind) {
  RecorderRig rig;
  rig.backend->capture_fails = true;
  auto refused = rig.rec->start_tracked(Source::unknown);
  EXPECT_EQ(refused.kind, Kind::Refused);
  EXPECT_EQ(refused.text, kCaptureNotStarted);
  ASSERT_EQ(rig.backend->discarded.size(), 1u);
  EXPECT_FALSE(qarn_core::is_in_progress(rig.backend->discarded[0]));
  EXPECT_EQ(rig.rec->state(), RecState::Idle);

  rig.backend->capture_fails = false;
  rig.set_installing(true);
  EXPECT_EQ(rig.rec->start_tracked(Source::unknown).text, kUpdateInstalling);
  rig.set_installing(false);
  rig.backend->free = 1'073'741'823;
  auto low = rig.rec->start_tracked(Source::unknown);
  EXPECT_EQ(low.kind, Kind::Refused);
  EXPECT_TRUE(low.text.starts_with("Only 1023 MB is free on this disk."));
  EXPECT_EQ(rig.backend->created, 1);
  EXPECT_TRUE(rig.statuses().empty());

  rig.backend->free = 1'500'000'000;
  ASSERT_EQ(rig.rec->start_tracked(Source::unknown).kind, Kind::Started);
  EXPECT_EQ(rig.rec->status().disk_warning, "Low disk space: 1.3 GB left");
}

TEST(Recorder, PausingTellsTheCaptureOnceAndShowsOnlyWhilePaused) {
  RecorderRig rig;
  EXPECT_EQ(rig.rec->set_paused(true).error(), kNothingRecording);
  rig.rec->start_tracked(Source::unknown);
  rig.rec->update_live([](Active& a) { a.live_speaker = "you"; });
  auto before = rig.statuses().size();
  ASSERT_TRUE(rig.rec->set_paused(true).has_value());
  auto again = rig.rec->set_paused(true);
  EXPECT_EQ(rig.statuses().size(), before + 2);
  EXPECT_EQ(rig.backend->capture->pause_calls.load(), 1);
  EXPECT_EQ(again->live_speaker, std::nullopt);
  EXPECT_EQ(nlohmann::json::parse(to_json(*again))["paused"], true);
  auto resumed = rig.rec->set_paused(false);
  EXPECT_FALSE(nlohmann::json::parse(to_json(*resumed)).contains("paused"));
}

TEST(Recorder, TitlesOfOnlySpacesClearAndOtherMeetingsAreIgnored) {
  RecorderRig rig;
  auto id = rig.rec->start_tracked(Source::unknown).text;
  rig.rec->set_title(id, "  Plan  ");
  EXPECT_EQ(rig.rec->status().meeting_name, "  Plan  ");
  rig.rec->set_title("01J00000000000000000000009", "Other");
  EXPECT_EQ(rig.rec->status().meeting_name, "  Plan  ");
  rig.rec->set_title(id, "   ");
  EXPECT_EQ(rig.rec->status().meeting_name, "Recording");
}

TEST(Recorder, LendingTheMicrophoneBlocksRecordingUntilReturned) {
  RecorderRig rig;
  {
    auto lent = Recorder::reserve_mic(rig.rec);
    ASSERT_TRUE(lent.has_value());
    EXPECT_TRUE(rig.statuses().back().mic_reserved);
    EXPECT_EQ(rig.rec->state(), RecState::Idle);
    EXPECT_EQ(Recorder::reserve_mic(rig.rec).error(), kAlreadyTeaching);
    EXPECT_EQ(rig.rec->start_tracked(Source::unknown).text, kEnrolmentUsesMic);
  }
  EXPECT_FALSE(rig.statuses().back().mic_reserved);
  EXPECT_EQ(rig.statuses().back().state, RecState::Idle);
  rig.rec->start_tracked(Source::unknown);
  EXPECT_EQ(Recorder::reserve_mic(rig.rec).error(), kStopFirst);
}

TEST(Recorder, AStartWaitsForAReadingThatIsGivingTheMicrophoneBack) {
  RecorderRig rig;
  auto lent = Recorder::reserve_mic(rig.rec);
  ASSERT_TRUE(lent.has_value());
  EXPECT_NE(to_json(rig.rec->status()).find(R"("micLent":true)"), std::string::npos);
  lent->letting_go();
  std::promise<void> asked;
  std::thread reading([&] {
    asked.get_future().wait();
    // The start has had time to find the microphone still lent.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto given_back = std::move(*lent);
  });
  asked.set_value();
  auto outcome = rig.rec->start_tracked(Source::unknown);
  reading.join();
  EXPECT_EQ(outcome.kind, Kind::Started) << outcome.text;
  // Given back, the microphone is no longer said to be lent.
  EXPECT_EQ(to_json(rig.statuses().at(1)).find("micLent"), std::string::npos);
}

TEST(Recorder, ASecondStopReturnsAtOnceAndWaitsForTheFirst) {
  RecorderRig rig;
  std::promise<void> gate;
  rig.backend->capture->stop_gate = gate.get_future().share();
  auto id = rig.rec->start_tracked(Source::unknown).text;
  std::thread first([&] { EXPECT_TRUE(rig.rec->stop().has_value()); });
  while (rig.rec->state() != RecState::Stopping) std::this_thread::yield();
  EXPECT_EQ(rig.rec->start_tracked(Source::unknown).text, id);
  EXPECT_TRUE(rig.rec->stop().has_value());
  EXPECT_FALSE(rig.rec->wait_idle(std::chrono::milliseconds(1)));
  EXPECT_EQ(rig.rec->stop_if(id), false);
  gate.set_value();
  EXPECT_TRUE(rig.rec->wait_idle(std::chrono::seconds(60)));
  first.join();
  EXPECT_EQ(rig.backend->processed_ids().size(), 1u);
}

TEST(Recorder, StatusJsonKeepsItsKeyOrder) {
  RecorderRig rig;
  EXPECT_EQ(to_json(rig.rec->status()),
            R"({"seq":1,"state":"idle","elapsedMs":0,"levels":[],"liveSpeaker":null})");
  auto id = rig.rec->start_tracked(Source::in_person).text;
  rig.rec->update_live([](Active& a) {
    a.levels = {0.5f, 0.1f, 1.2e-05f};
    a.live_speaker = "others";
    a.live_turns.push_back(LiveTurn{"others", 100, 200});
    a.disk_warning = "Low disk space: 1.5 GB left";
  });
  EXPECT_EQ(to_json(rig.rec->status()),
            R"({"seq":4,"state":"recording","meetingId":")" + id +
                R"(","elapsedMs":0,"levels":[0.5,0.1,1.2e-5],"liveSpeaker":"others","meetingName":"Recording","source":"in_person",)"
                R"("liveTurns":[{"speakerKey":"others","startMs":100,"endMs":200}],)"
                R"("liveSpeakers":[{"key":"you","name":"You","colorIdx":0},)"
                R"({"key":"others","name":"Others","colorIdx":1}],)"
                R"("diskWarning":"Low disk space: 1.5 GB left"})");
}

// The window offers Record again as soon as the recorder is idle; by then
// the library must no longer say the stopped meeting records.
TEST(LiveRecorderBackend, AFinishedMeetingNoLongerReadsAsRecording) {
  testing::TempDir dir;
  auto db = qarn_core::Db::open(dir.path() / "corvane.db");
  ASSERT_TRUE(db);
  auto library = std::make_shared<qarn_core::Db>(std::move(*db));
  LiveBackend backend(dir.path(), library, std::make_shared<state::SharedSettings>(), {}, nullptr);
  auto created = backend.create_meeting(Source::zoom, 1000);
  ASSERT_TRUE(created) << created.error();
  qarn_core::repo::MeetingRepo meetings(*library);
  EXPECT_EQ(meetings.get(created->id).value()->status, qarn_core::repo::Status::recording);
  ASSERT_TRUE(backend.finish_meeting(created->id, 4000, 3000));
  auto finished = meetings.get(created->id).value();
  EXPECT_EQ(finished->status, qarn_core::repo::Status::processing);
  EXPECT_EQ(finished->duration_ms, 3000);
}

}  // namespace
}  // namespace corvane::recorder
