#include "qarn_core/pipeline/pipeline.hpp"

#include <mutex>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "qarn_core/in_progress.hpp"
#include "qarn_core/pipeline/admission.hpp"

namespace qarn_core::pipeline {
namespace {

namespace proto = qarn_engine_proto;

struct Recorder final : PipelineEvents {
  void progress(std::string_view id, std::string_view stage, float fraction) override {
    std::lock_guard lock(mutex);
    events.push_back(fmt::format("progress {} {} {}", id, stage, fraction));
  }
  void updated(std::string_view id) override {
    std::lock_guard lock(mutex);
    events.push_back(fmt::format("updated {}", id));
  }
  void finished(std::string_view id) override {
    std::lock_guard lock(mutex);
    events.push_back(fmt::format("finished {}", id));
  }
  std::mutex mutex;
  std::vector<std::string> events;
};

Pipeline make_pipeline(const std::filesystem::path& dir, std::shared_ptr<Recorder> events) {
  auto db = Db::open(dir / "corvane.db");
  return Pipeline(std::move(*db), EngineSet{}, nullptr, events).with_data_dir(dir);
}

TEST(Runner, UnknownMeetingReportsQueuedThenNotFoundWithoutEvents) {
  const auto dir = std::filesystem::path(testing::TempDir()) / "runner_unknown";
  std::filesystem::create_directories(dir);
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

TEST(Runner, RefusesJobsWhileAnUpdateInstalls) {
  const auto dir = std::filesystem::path(testing::TempDir()) / "runner_installing";
  std::filesystem::create_directories(dir);
  auto events = std::make_shared<Recorder>();
  auto pipeline = make_pipeline(dir, events);
  auto barrier = admission::global()->enter_install();
  ASSERT_TRUE(barrier.has_value());
  auto outcome = block_on(pipeline.process("01J00000000000000000000000"));
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().message(), "invalid: An update is installing, try again in a minute.");
  EXPECT_TRUE(events->events.empty());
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
  const auto dir = std::filesystem::path(testing::TempDir()) / "runner_progress";
  std::filesystem::create_directories(dir);
  auto events = std::make_shared<Recorder>();
  auto pipeline = make_pipeline(dir, events);
  pipeline.progress("m", "audio", -0.5f);
  pipeline.progress("m", "audio", 1.7f);
  EXPECT_EQ(events->events, (std::vector<std::string>{"progress m audio 0", "progress m audio 1"}));
}

}  // namespace
}  // namespace qarn_core::pipeline
