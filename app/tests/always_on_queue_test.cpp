#include <gtest/gtest.h>

#include <thread>

#include "always_on_rig.hpp"
#include "corvane/detect/queue.hpp"
#include "corvane/detect/retention.hpp"
#include "qarn_core/pipeline/admission.hpp"

namespace always_on_queue_test {

using namespace always_on_rig;
using always_on::AlwaysOnSettings;
using corvane::testing::MemoryLog;
using corvane::testing::put;
using qarn_core::repo::MeetingRepo;
using qarn_core::repo::Source;
using qarn_core::repo::Status;
using queue::Handed;
using queue::Hold;

constexpr std::int64_t kDay = 86'400'000;

struct QueueRig {
  Rig rig{AlwaysOnSettings{.enabled = true, .keep_audio_days = 30}};
  std::vector<std::string> handed;
  std::optional<qarn_core::Result<Handed>> answer;
  queue::Queue queue{rig.app, rig.shared,
                     [this](const std::string& id) -> qarn_core::Result<Handed> {
                       handed.push_back(id);
                       if (answer) return *answer;
                       // The pipeline took it: it waits no more.
                       EXPECT_TRUE(MeetingRepo(*rig.shared->db).set_status(id, Status::ready, std::nullopt));
                       return Handed::Finished;
                     },
                     [] { return kWallStart; }};

  // A meeting with these facts and, unless `folder` is false, its folder.
  std::string meeting(Source source, std::int64_t started_at, std::optional<std::int64_t> ended_at, Status status,
                      bool folder = true) {
    const MeetingRepo meetings(*rig.shared->db);
    auto made = meetings.create({.started_at = started_at, .source = source, .origin_device = "Desk"});
    EXPECT_TRUE(made);
    if (ended_at) {
      EXPECT_TRUE(meetings.set_ended(made->id, *ended_at, *ended_at - started_at));
    }
    EXPECT_TRUE(meetings.set_status(made->id, status, std::nullopt));
    if (folder) fs::create_directories(rig.folder_of(made->id));
    return made->id;
  }
};

TEST(AlwaysOnQueue, HandsConversationsOverOldestFirstWhileNothingElseNeedsTheMachine) {
  auto& log = MemoryLog::install();
  QueueRig q;
  const std::int64_t t = kWallStart - kDay;
  const std::string newer = q.meeting(Source::always_on, t + 60'000, t + 120'000, Status::processing);
  const std::string older = q.meeting(Source::always_on, t, t + 30'000, Status::processing);
  q.meeting(Source::always_on, t - 60'000, std::nullopt, Status::recording);         // still recording
  q.meeting(Source::always_on, t - 60'000, t - 1'000, Status::processing, false);  // folder gone
  q.meeting(Source::in_person, t - 60'000, t - 1'000, Status::processing);

  ASSERT_EQ(q.rig.recorder.rec->start_tracked(Source::in_person).kind, corvane::recorder::StartOutcome::Kind::Started);
  q.queue.pass();
  EXPECT_EQ(q.queue.last_hold(), Hold::Recording);
  ASSERT_TRUE(q.rig.recorder.rec->stop());
  {
    auto admitted = qarn_core::pipeline::admission::JobHold::counted();
    q.queue.pass();
    EXPECT_EQ(q.queue.last_hold(), Hold::PipelineBusy);
  }
  EXPECT_TRUE(q.handed.empty());

  q.queue.pass();
  EXPECT_EQ(q.handed, std::vector<std::string>{older});
  EXPECT_TRUE(q.rig.control()->ctl().wake_queue) << "the next one follows without waiting";
  q.queue.pass();
  q.queue.pass();
  EXPECT_EQ(q.handed, (std::vector<std::string>{older, newer}));
  EXPECT_EQ(q.queue.last_hold(), Hold::Empty);
  EXPECT_EQ(log.matching("always-on: transcribing conversation " + older).size(), 1u);
  EXPECT_EQ(log.matching("always-on queue: holding (Recording)").size(), 1u);
  EXPECT_EQ(log.matching("always-on queue: holding (Empty)").size(), 1u);
}

TEST(AlwaysOnQueue, AConversationThatGaveWayOrFailedStaysForALaterPass) {
  auto& log = MemoryLog::install();
  QueueRig q;
  const std::string id = q.meeting(Source::always_on, kWallStart - kDay, kWallStart - kDay + 1, Status::processing);
  q.answer = Handed::GaveWay;
  q.queue.pass();
  q.answer = std::unexpected(qarn_core::Error::invalid("the engine is gone"));
  q.queue.pass();
  EXPECT_EQ(q.handed, (std::vector<std::string>{id, id}));
  EXPECT_EQ(log.matching("always-on: conversation " + id + " gave way to a meeting").size(), 1u);
  EXPECT_EQ(log.matching("always-on: conversation " + id + ": invalid: the engine is gone").size(), 1u);
}

TEST(AlwaysOnQueue, OnlyAlwaysOnMeetingsAreLeftOutOfTheStartUpResume) {
  QueueRig q;
  const std::string conversation = q.meeting(Source::always_on, kWallStart, kWallStart + 1, Status::processing);
  const std::string call = q.meeting(Source::zoom, kWallStart, kWallStart + 1, Status::processing);
  const std::string missing = "01J00000000000000000000000";
  EXPECT_EQ(queue::not_always_on(*q.rig.shared->db, {conversation, call, missing}),
            (std::vector<std::string>{call, missing}));
}

TEST(AlwaysOnQueue, StopsAtTheQuit) {
  auto& log = MemoryLog::install();
  Rig rig(AlwaysOnSettings{});
  queue::spawn(rig.app);
  EXPECT_TRUE(rig.control()->shut_down(std::chrono::milliseconds(0)));
  for (int i = 0; i < 100 && log.matching("always-on queue: stopped for quit").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(log.matching("always-on queue: stopped for quit").size(), 1u);
}

TEST(AlwaysOnRetention, OldConversationsLoseOnlyTheirAudio) {
  auto& log = MemoryLog::install();
  QueueRig q;
  const std::int64_t due = kWallStart - 30 * kDay - 60'000;
  const std::string old = q.meeting(Source::always_on, due - 600'000, due, Status::ready);
  const std::string recent = q.meeting(Source::always_on, due + 120'000, due + 180'000, Status::ready);
  const std::string call = q.meeting(Source::zoom, due - 600'000, due, Status::ready);
  const fs::path outside = q.rig.dir.path() / "elsewhere.wav";
  put(outside, "RIFF");
  for (const std::string& id : {old, recent, call})
    for (const char* name : {"mic.wav", "system.FLAC", "transcript.json"}) put(q.rig.folder_of(id) / name, "x");
  fs::create_symlink(outside, q.rig.folder_of(old) / "link.wav");

  q.queue.sweep();
  EXPECT_FALSE(fs::exists(q.rig.folder_of(old) / "mic.wav"));
  EXPECT_FALSE(fs::exists(q.rig.folder_of(old) / "system.FLAC"));
  EXPECT_TRUE(fs::exists(q.rig.folder_of(old) / "transcript.json"));
  EXPECT_TRUE(fs::is_symlink(q.rig.folder_of(old) / "link.wav")) << "links are not followed";
  EXPECT_TRUE(fs::exists(outside));
  for (const std::string& id : {recent, call}) EXPECT_TRUE(fs::exists(q.rig.folder_of(id) / "mic.wav"));
  EXPECT_EQ(log.matching("always-on: deleted the audio of 1 conversation(s) past 30 days").size(), 1u);
  EXPECT_EQ(q.rig.meetings().size(), 3u) << "the meetings stay";

  q.rig.set_settings(AlwaysOnSettings{.keep_audio_days = 0});
  corvane::detect::retention::sweep(q.rig.app, *q.rig.shared, kWallStart + 365 * kDay);
  EXPECT_TRUE(fs::exists(q.rig.folder_of(recent) / "mic.wav")) << "0 keeps audio for ever";
}

}  // namespace always_on_queue_test
