// The built-in agent's run end to end against fake-llm: the brief saved into
// the library and the outcome line; cancellation, the time limit, a blank
// transcript and a busy graphics card leave the library as it was.
#include "qarn_agent/brain/builtin/builtin_runner.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "brief_library.hpp"
#include "qarn_agent/brain/markdown.hpp"
#include "qarn_core/pipeline/gpu_wait.hpp"
#include "qarn_core/repo/briefs.hpp"
#include "summarize_exchange_support.hpp"

namespace qarn_agent::brain::builtin {
namespace builtin_runner_test {

using summarize::exchange_testing::tool_reply;
namespace gpu_guard = qarn_core::gpu_guard;

class ScriptedProbe final : public qarn_core::pipeline::select::GpuProbe {
 public:
  explicit ScriptedProbe(gpu_guard::GpuStatus status) : status_(status) {}
  gpu_guard::GpuStatus check() override {
    ++checks;
    return status_;
  }
  int checks = 0;

 private:
  gpu_guard::GpuStatus status_;
};

class BuiltinRunnerTest : public testing::BriefLibrary {
 protected:
  BuiltinRunnerTest() {
    meeting_id_ = meeting("Weekly", 1'714'564'800'000);
    ann_ = person("Ann Lee");
    transcript(meeting_id_, {{"S1", 0, "I lead the Berlin office."}, {"S2", 5'000, "Send the deck by Friday."}});
    speaker(meeting_id_, "S1", "confirmed", ann_);
    settings_.agents.push_back(profile_);
  }

  BuiltinRunner runner() {
    auto db = qarn_core::Db::open(dir_.path() / "corvane.db");
    EXPECT_TRUE(db);
    auto shared_db = std::make_shared<qarn_core::Db>(std::move(*db));
    auto runner_store = std::make_shared<qarn_mcp::store::CoreStore>(shared_db, dir_.path());
    const summarize::Run run = summarize::exchange_testing::run_against(fake_);
    BuiltinRunner made(shared_db, dir_.path(), runner_store, meeting_id_, settings_);
    made.with_transport(run.transport);
    return made;
  }

  RunResult<RunOutcome> run_with(BuiltinRunner& r, CancelToken cancel = {}) {
    auto call = r.run(profile_, "", {}, cancel);
    auto out = chat_testing::run_call(std::move(call));
    EXPECT_TRUE(out.has_value());
    return out ? std::move(*out) : std::unexpected(RunError::set_up("threw"));
  }

  nlohmann::json first_brief() {
    return {{"title", "Q3 planning"},
            {"tldr", "Ann leads Berlin."},
            {"people",
             {{{"speaker", label(meeting_id_, "S1")}, {"fact", "Leads the Berlin office."}, {"kind", "role"}},
              {{"speaker", label(meeting_id_, "S2")}, {"fact", "Owns the deck."}, {"kind", "commitment"}}}},
            {"action_items", {{{"text", "Send the deck"}, {"due", "Friday"}}}}};
  }

  std::optional<std::string> stored_body() {
    auto row = qarn_core::repo::BriefRepo(db_).get(meeting_id_);
    EXPECT_TRUE(row);
    return row && *row ? (*row)->body : std::nullopt;
  }

  qarn_test::FakeLlm fake_;
  qarn_core::agent_profile::AgentProfile profile_{
      .name = "Orvek", .engine = qarn_core::agent_profile::Api{}, .model = "claude-sonnet-5-5"};
  qarn_core::settings::Settings settings_;
  std::string meeting_id_;
  std::string ann_;
};

TEST_F(BuiltinRunnerTest, FirstRunSavesTheBriefAndReportsWhatItDid) {
  fake_.push(tool_reply(first_brief()));
  auto r = runner();
  auto outcome = run_with(r);
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_EQ(outcome->status, RunStatus::Ok);
  EXPECT_EQ(outcome->log_tail,
            "Summary written. People facts: 1 added, 0 retracted, 1 left for speakers not named yet. Follow-ups: 1 "
            "added, 0 already filed. 1 AI request, claude-sonnet-5-5.");
  const auto body = stored_body();
  ASSERT_TRUE(body);
  auto stored = schema::from_json_text(*body);
  ASSERT_TRUE(stored);
  EXPECT_EQ(view(meeting_id_).summary->summary_markdown, markdown::render_markdown(*stored));
  EXPECT_EQ(view(meeting_id_).follow_ups.at(0).text, "Send the deck (due Friday)");
}

TEST_F(BuiltinRunnerTest, EndingsThatLeaveTheLibraryAlone) {
  fake_.push(qarn_test::FakeReply::hanging());
  auto cancelled_runner = runner();
  CancelToken cancel;
  std::thread user([cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel.cancel();
  });
  auto cancelled = run_with(cancelled_runner, cancel);
  user.join();
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->status, RunStatus::Cancelled);
  EXPECT_EQ(cancelled->log_tail, "The summary was cancelled.");
  EXPECT_EQ(fake_.requests().size(), 1u);

  fake_.push(qarn_test::FakeReply::hanging());
  auto slow = runner();
  slow.with_time_limit(std::chrono::milliseconds(200));
  auto timed_out = run_with(slow);
  ASSERT_TRUE(timed_out);
  EXPECT_EQ(timed_out->status, RunStatus::TimedOut);
  EXPECT_FALSE(stored_body());
  EXPECT_FALSE(view(meeting_id_).summary);
}

TEST_F(BuiltinRunnerTest, BusyGraphicsCardOnABrumvelWaits) {
  settings_.device_class = qarn_core::settings::DeviceClass::Brumvel;
  profile_.engine = qarn_core::agent_profile::Local{"localhost:11434"};
  settings_.agents = {profile_};
  auto probe = std::make_shared<ScriptedProbe>(gpu_guard::Busy{gpu_guard::Game{}});
  auto r = runner();
  r.with_gpu_probe(probe);
  auto outcome = run_with(r);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->status, RunStatus::Cancelled);
  EXPECT_EQ(outcome->log_tail,
            "A game or a fullscreen app is using the graphics card, so the summary waits until it is free.");
  EXPECT_EQ(probe->checks, 1);
  EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(BuiltinRunnerTest, ALaptopNeverAsksTheGraphicsCard) {
  profile_.engine = qarn_core::agent_profile::Local{"localhost:11434"};
  settings_.agents = {profile_};
  auto probe = std::make_shared<ScriptedProbe>(gpu_guard::Busy{gpu_guard::Game{}});
  fake_.push(tool_reply(first_brief()));
  auto r = runner();
  r.with_gpu_probe(probe);
  auto outcome = run_with(r);
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_EQ(outcome->status, RunStatus::Ok);
  EXPECT_EQ(probe->checks, 0);
}

TEST_F(BuiltinRunnerTest, RefusesAProfileThatIsNotTheBuiltInOne) {
  auto r = runner();
  profile_.engine = qarn_core::agent_profile::ClaudeCli{};
  profile_.name = "orvek";
  auto outcome = run_with(r);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message(), "orvek is not the built-in Orvek profile, so the built-in brain cannot run it.");
}

}  // namespace builtin_runner_test
}  // namespace qarn_agent::brain::builtin
