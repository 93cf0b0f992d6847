#include "qarn_core/pipeline/pipeline.hpp"
#include "qarn_core/pipeline/speakers.hpp"

#include <mutex>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pipeline/job_env.hpp"
#include "pipeline/run_job.hpp"
#include "pipeline/speaker_stage.hpp"
#include "pipeline_events_support.hpp"
#include "pipeline_log_capture.hpp"
#include "qarn_core/pipeline/admission.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/runtime/in_progress.hpp"
#include "temp_dir.hpp"

namespace qarn_core::pipeline {
namespace {

namespace proto = qarn_engine_proto;

using testing_support::Recorder;

Pipeline make_pipeline(const std::filesystem::path& dir, std::shared_ptr<Recorder> events) {
  auto db = Db::open(dir / "corvane.db");
  return Pipeline(std::move(*db), EngineSet{}, nullptr, events).with_data_dir(dir);
}

TEST(Runner, UnknownMeetingReportsQueuedThenNotFoundWithoutEvents) {
  qarn_test::TempDir temp;
  const auto dir = temp.path();
  auto events = std::make_shared<Recorder>();
  auto pipeline = make_pipeline(dir, events);
  const std::string id = "01J00000000000000000000000";
  mark_waiting(id);
  auto outcome = block_on(pipeline.process(id));
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().message(), "not found: meeting " + id);
  EXPECT_EQ(events->events, std::vector<std::string>{"progress " + id + " queued 0"});
  EXPECT_FALSE(is_in_progress(id));
}

TEST(Runner, RefusesJobsWhileAnUpdateInstallsOnItsGate) {
  // The process-wide gate by default, else the one the pipeline was given.
  for (auto gate : {admission::global(), admission::Admission::create()}) {
    qarn_test::TempDir temp;
    auto events = std::make_shared<Recorder>();
    auto pipeline = make_pipeline(temp.path(), events).with_admission(gate);
    auto barrier = gate->enter_install();
    ASSERT_TRUE(barrier.has_value());
    auto outcome = block_on(pipeline.process("01J00000000000000000000000"));
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().message(), "invalid: An update is installing, try again in a minute.");
    EXPECT_TRUE(events->events.empty());
  }
}

TEST(Runner, UserMessagesNameTheEngineFailure) {
  struct Case {
    Error error;
    std::string message;
  };
  const std::vector<Case> cases = {
      {Error(proto::Error::timed_out(std::chrono::seconds(125), "")),
       "The transcription engine was stopped after 3 minutes without finishing."},
      {Error(proto::Error::timed_out(std::chrono::seconds(60), "")),
       "The transcription engine was stopped after 1 minutes without finishing."},
      {Error(proto::Error::engine("model missing")), "Transcription failed: model missing"},
      {Error(proto::Error::exited("")), "The transcription engine stopped unexpectedly."},
      {Error::no_audio("x"), "The recording has no audio."},
      {Error::sqlite(1, 1, "x"), "The meeting could not be saved to the database."},
      {Error::invalid("x"), "The meeting could not be processed."},
  };
  for (const auto& c : cases) EXPECT_EQ(user_message(c.error), c.message);
}

TEST(Runner, ProgressIsClampedToTheUnitRange) {
  qarn_test::TempDir temp;
  const auto dir = temp.path();
  auto events = std::make_shared<Recorder>();
  auto pipeline = make_pipeline(dir, events);
  progress(*env_of(pipeline), "m", "audio", -0.5f);
  progress(*env_of(pipeline), "m", "audio", 1.7f);
  EXPECT_EQ(events->events, (std::vector<std::string>{"progress m audio 0", "progress m audio 1"}));
}

std::string add_meeting(const Pipeline& pipeline, std::int64_t started_at, repo::Status status,
                        repo::Source source = repo::Source::import) {
  repo::MeetingRepo meetings(*env_of(pipeline)->db);
  auto meeting = meetings.create(repo::NewMeeting{std::nullopt, started_at, source, "here", std::nullopt});
  EXPECT_TRUE(meeting.has_value());
  EXPECT_TRUE(meetings.set_status(meeting->id, status, std::nullopt).has_value());
  return meeting->id;
}

TEST(Requeue, PendingSkipsMeetingsWithoutAFolderAndOneFailureDoesNotStopTheOthers) {
  testing_support::LogCapture log;
  qarn_test::TempDir temp;
  const auto dir = temp.path();
  auto events = std::make_shared<Recorder>();
  auto pipeline = make_pipeline(dir, events);
  const auto older = add_meeting(pipeline, 1000, repo::Status::processing);
  const auto gone = add_meeting(pipeline, 2000, repo::Status::processing);
  const auto newer = add_meeting(pipeline, 3000, repo::Status::recording);
  add_meeting(pipeline, 500, repo::Status::ready);
  for (const auto& id : {older, newer}) std::filesystem::create_directories(*meeting_dir(*env_of(pipeline), id));

  auto pending = pipeline.pending();
  ASSERT_TRUE(pending.has_value());
  EXPECT_EQ(*pending, (std::vector<std::string>{older, newer}));
  EXPECT_TRUE(is_in_progress(older));
  EXPECT_FALSE(is_in_progress(gone));

  // Neither import has an audio track: both fail, and the second is still
  // processed.
  auto resumed = block_on([&]() -> Awaitable<Result<std::vector<std::string>>> {
    co_return co_await pipeline.resume(*pending);
  }());
  ASSERT_TRUE(resumed.has_value());
  repo::MeetingRepo meetings(*env_of(pipeline)->db);
  for (const auto& id : {older, newer}) {
    auto meeting = meetings.get(id);
    ASSERT_TRUE(meeting.has_value() && meeting->has_value());
    EXPECT_EQ((*meeting)->status, repo::Status::failed);
    EXPECT_EQ((*meeting)->error, std::optional<std::string>("The recording has no audio."));
    EXPECT_TRUE(log.contains(fmt::format("meeting {}: resume failed: ", id)));
    EXPECT_FALSE(is_in_progress(id));
  }
}

TEST(SpeakerStage, ReadyMeetingAndRedetectionRefuseAsTheUserSees) {
  qarn_test::TempDir temp;
  const auto dir = temp.path();
  auto events = std::make_shared<Recorder>();
  auto pipeline = make_pipeline(dir, events);
  const auto recording = add_meeting(pipeline, 1, repo::Status::recording);
  const auto failed = add_meeting(pipeline, 2, repo::Status::failed);
  const auto ready = add_meeting(pipeline, 3, repo::Status::ready);
  auto message_of = [&](std::string id) {
    auto meeting = block_on(ready_meeting(*env_of(pipeline), std::move(id)));
    return meeting.has_value() ? std::string("ready") : meeting.error().message();
  };
  EXPECT_EQ(message_of(recording), "invalid: The meeting is still being processed.");
  EXPECT_EQ(message_of(failed), "invalid: This meeting has no finished transcript.");
  EXPECT_EQ(message_of(ready), "ready");
  EXPECT_EQ(message_of("01J00000000000000000000000"), "not found: meeting 01J00000000000000000000000");

  auto redetected = block_on([&]() -> Awaitable<Result<speakers::Outcome>> {
    co_return co_await pipeline.redetect_speakers(ready);
  }());
  ASSERT_FALSE(redetected.has_value());
  EXPECT_EQ(redetected.error().message(), "invalid: The recording's audio is not on this device.");
  EXPECT_TRUE(events->events.empty());
}

}  // namespace
}  // namespace qarn_core::pipeline
