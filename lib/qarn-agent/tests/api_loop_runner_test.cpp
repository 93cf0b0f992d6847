// The API agent loop against fake-llm over the real OpenAI-compatible
// transport and the real tools on a test library: tool calls run and their
// results go back to the model, the turn limit, the endings, and the
// refusals made before anything is sent.
#include "qarn_agent/loop_api/api_loop_runner.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "brief_library.hpp"
#include "qarn_agent/loop_api/conversation_start.hpp"
#include "qarn_agent/loop_api/loop_end.hpp"
#include "qarn_core/keys/secrets.hpp"
#include "summarize_exchange_support.hpp"

namespace qarn_agent::loop_api {
namespace api_loop_runner_test {

namespace profiles = qarn_core::agent_profile;
using brain::summarize::exchange_testing::calls_reply;
using brain::summarize::exchange_testing::text_reply;

class ApiLoopRunnerTest : public brain::testing::BriefLibrary {
 protected:
  ApiLoopRunnerTest() {
    chat_testing::keep_requests_on_loopback();
    meeting_id_ = meeting("Weekly", 1'714'564'800'000);
  }

  std::shared_ptr<const qarn_mcp::store::McpStore> runner_store() {
    auto db = qarn_core::Db::open(dir_.path() / "corvane.db");
    EXPECT_TRUE(db);
    return std::make_shared<qarn_mcp::store::CoreStore>(std::make_shared<qarn_core::Db>(std::move(*db)),
                                                        dir_.path());
  }

  // Over fake-llm, whatever the profile says.
  ApiLoopRunner runner() {
    auto transport = providers::openai_compat::OpenAiCompatTransport::make(fake_.base_url(), std::nullopt);
    EXPECT_TRUE(transport);
    ApiLoopRunner made(dir_.path(), runner_store());
    made.with_transport(transport ? *transport : nullptr);
    return made;
  }

  RunResult<RunOutcome> run_with(ApiLoopRunner& r, CancelToken cancel = {}) {
    auto call = r.run(profile_, "Work on the meeting.", {}, cancel);
    auto out = chat_testing::run_call(std::move(call));
    EXPECT_TRUE(out.has_value());
    return out ? std::move(*out) : std::unexpected(RunError::set_up("threw"));
  }

  // The messages of the request the fake saw at `index`.
  nlohmann::json sent_messages(std::size_t index) { return fake_.requests().at(index).at("body").at("messages"); }

  qarn_test::FakeLlm fake_;
  profiles::AgentProfile profile_{
      .name = "Ada", .engine = profiles::Api{profiles::ApiProvider::OpenAiCompatible, std::nullopt}, .model = "gpt-x"};
  std::string meeting_id_;
};

TEST_F(ApiLoopRunnerTest, RunsTheToolsTheModelAsksForAndFeedsBackTheirResults) {
  fake_.push(calls_reply({{"list_meetings", nlohmann::json::object()}}));
  fake_.push(calls_reply({{"write_summary",
                           {{"meeting_id", meeting_id_},
                            {"title", "Berlin office plan agreed"},
                            {"format_label", "Planning session"},
                            {"summary_markdown", "Ann leads the Berlin office."}}}}));
  fake_.push(text_reply("Summary written."));
  auto r = runner();
  auto outcome = run_with(r);
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_EQ(outcome->status, RunStatus::Ok);
  EXPECT_EQ(outcome->log_tail, "tool list_meetings ok\ntool write_summary ok\nSummary written.\n");
  EXPECT_FALSE(outcome->exit_code);
  EXPECT_FALSE(outcome->session_id);

  const auto summary = view(meeting_id_).summary;
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->written_by, "Ada");
  EXPECT_EQ(summary->summary_markdown, "Ann leads the Berlin office.");

  ASSERT_EQ(fake_.requests().size(), 3u);
  const auto first = fake_.requests().at(0).at("body");
  EXPECT_EQ(first.at("model"), "gpt-x");
  EXPECT_EQ(first.at("max_tokens"), 8192);
  EXPECT_EQ(first.at("tools").size(), 28u);
  EXPECT_EQ(first.at("messages").at(0).at("content"), system_prompt(profile_));
  EXPECT_EQ(first.at("messages").at(1).at("content"), "Work on the meeting.");
  // The whole conversation goes again: the listing the tool gave is the
  // last message of the second request.
  const auto second = sent_messages(1);
  ASSERT_EQ(second.size(), 4u);
  EXPECT_EQ(second.at(3).at("role"), "tool");
  EXPECT_EQ(second.at(3).at("tool_call_id"), "call_1");
  EXPECT_NE(second.at(3).at("content").get<std::string>().find(meeting_id_), std::string::npos);
  EXPECT_EQ(sent_messages(2).size(), 6u);
}

TEST_F(ApiLoopRunnerTest, AToolErrorGoesBackToTheModelAndTheLoopGoesOn) {
  fake_.push(calls_reply({{"nope", nlohmann::json::object()}, {"get_meeting", {{"meeting_id", "missing"}}}}));
  fake_.push(text_reply("I could not find it."));
  auto r = runner();
  auto outcome = run_with(r);
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_EQ(outcome->status, RunStatus::Ok);
  EXPECT_EQ(outcome->log_tail, "tool nope failed\ntool get_meeting failed\nI could not find it.\n");
  const auto second = sent_messages(1);
  ASSERT_EQ(second.size(), 5u);
  EXPECT_EQ(second.at(3).at("content"), "Error: " + qarn_mcp::tools::unknown("nope").message());
  EXPECT_EQ(second.at(4).at("tool_call_id"), "call_2");
  EXPECT_EQ(second.at(4).at("content"),
            "Error: No meeting has the id missing. Use list_meetings or search_meetings to find it.");
}

TEST_F(ApiLoopRunnerTest, EndlessToolCallsStopAtTheTurnLimit) {
  for (int i = 0; i < 31; ++i) fake_.push(calls_reply({{"list_meetings", nlohmann::json::object()}}));
  auto r = runner();
  auto outcome = run_with(r);
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_EQ(outcome->status, RunStatus::Failed);
  EXPECT_EQ(fake_.requests().size(), 30u);
  const std::string last = "tool list_meetings ok\nStopped after 30 turns.\n";
  EXPECT_EQ(outcome->log_tail.substr(outcome->log_tail.size() - last.size()), last);
}

TEST_F(ApiLoopRunnerTest, AStopForAnotherReasonFailsTheRunAndBlankTextAddsNoLine) {
  fake_.push(text_reply("   ", "content_filter"));
  auto r = runner();
  auto outcome = run_with(r);
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_EQ(outcome->status, RunStatus::Failed);
  EXPECT_EQ(outcome->log_tail, "The model stopped early (refusal), so the run stopped.\n");

  fake_.push(brain::summarize::exchange_testing::api_error(500, "overloaded"));
  auto failed = run_with(r);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, RunStatus::Failed);
  EXPECT_TRUE(failed->log_tail.starts_with("The model request failed: ")) << failed->log_tail;
}

TEST_F(ApiLoopRunnerTest, CancellingOrRunningOutOfTimeWhileTheModelThinks) {
  fake_.push(qarn_test::FakeReply::hanging());
  auto r = runner();
  CancelToken cancel;
  std::thread user([cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel.cancel();
  });
  auto cancelled = run_with(r, cancel);
  user.join();
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->status, RunStatus::Cancelled);
  EXPECT_EQ(cancelled->log_tail, "");

  fake_.push(qarn_test::FakeReply::hanging());
  r.with_time_limit(std::chrono::milliseconds(200));
  auto timed_out = run_with(r);
  ASSERT_TRUE(timed_out);
  EXPECT_EQ(timed_out->status, RunStatus::TimedOut);
  EXPECT_EQ(fake_.requests().size(), 2u);
}

TEST_F(ApiLoopRunnerTest, RefusalsBeforeAnythingIsSent) {
  // A secrets store that cannot be read: any key read fails the run.
  std::ofstream(dir_.path() / qarn_core::kSecretsFolder) << "not a folder";
  const auto store_failure =
      qarn_core::secrets::get(dir_.path(), qarn_core::secrets::api_key_name("Ada")).error().message();
  ApiLoopRunner with_keys(dir_.path(), runner_store());

  profile_.model = "Zever-1";
  auto zever = run_with(with_keys);
  ASSERT_TRUE(zever) << zever.error().message();
  EXPECT_EQ(zever->status, RunStatus::Refused);
  EXPECT_EQ(zever->log_tail,
            "Ada is set to the model Zever-1, which agent runs do not use. Choose another model in Settings.");

  struct Case {
    profiles::AgentEngine engine;
    std::optional<std::string> model;
    std::string message;
  };
  const std::vector<Case> cases = {
      {profiles::ClaudeCli{}, "opus", "Ada runs a CLI, not an API, so the API runner cannot run it."},
      {profiles::Api{profiles::ApiProvider::OpenAiCompatible, std::nullopt}, "  ",
       "Choose a model for Ada in Settings."},
      {profiles::Api{profiles::ApiProvider::Anthropic, std::nullopt}, std::nullopt, store_failure},
  };
  for (const auto& c : cases) {
    profile_.engine = c.engine;
    profile_.model = c.model;
    auto refused = run_with(with_keys);
    ASSERT_FALSE(refused) << c.message;
    EXPECT_EQ(refused.error().message(), c.message);
    EXPECT_EQ(refused.error().kind(), RunError::Kind::SetUp);
  }
  EXPECT_TRUE(fake_.requests().empty());
}

TEST(ApiLoopEnds, EachEndingHasItsStatusAndLine) {
  struct Case {
    LoopEnd end;
    RunStatus status;
    std::optional<std::string> line;
  };
  const std::vector<Case> cases = {
      {loop_end::Finished{}, RunStatus::Ok, std::nullopt},
      {loop_end::Stopped{ToolUse{}}, RunStatus::Failed,
       "The model said it wanted a tool but named none, so the run stopped."},
      {loop_end::Stopped{MaxTokens{}}, RunStatus::Failed,
       "The model reached its output limit before it finished, so the run stopped."},
      {loop_end::Stopped{OtherStop{"pause"}}, RunStatus::Failed, "The model stopped early (pause), so the run stopped."},
      {loop_end::Stopped{OtherStop{}}, RunStatus::Failed, "The model stopped without saying why, so the run stopped."},
      {loop_end::OutOfTurns{}, RunStatus::Failed, "Stopped after 7 turns."},
      {loop_end::Failed{ChatError(ChatError::Kind::Api, "The provider said no.")}, RunStatus::Failed,
       "The model request failed: The provider said no."},
      {loop_end::Cancelled{}, RunStatus::Cancelled, std::nullopt},
      {loop_end::TimedOut{}, RunStatus::TimedOut, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(end_status(c.end), c.status) << c.end.index();
    EXPECT_EQ(end_line(c.end, 7), c.line) << c.end.index();
  }
}

TEST(ApiLoopEnds, AModelErrorBecomesTheRunErrorInTheSamePosition) {
  using Kind = ChatError::Kind;
  EXPECT_EQ(run_error_from(ChatError(Kind::Request, "a")), RunError::set_up("a"));
  EXPECT_EQ(run_error_from(ChatError(Kind::Api, "b")), RunError::start("b"));
  EXPECT_EQ(run_error_from(ChatError(Kind::Reply, "c")), RunError::output("c"));
}

}  // namespace api_loop_runner_test
}  // namespace qarn_agent::loop_api
