// The agent check against fake agent programs and fake-llm: what each
// engine is asked and how its answer reads.
#include "qarn_agent/handoff/check.hpp"

#include <gtest/gtest.h>

#include "agent_program_support.hpp"
#include "chat_test_support.hpp"
#include "fake_llm.hpp"
#include "file_text.hpp"
#include "qarn_agent/loop_api/profile_transport.hpp"
#include "qarn_core/keys/secrets.hpp"
#include "temp_dir.hpp"

namespace qarn_agent::handoff::check_test {

namespace fs = std::filesystem;
namespace profiles = qarn_core::agent_profile;

class AgentCheckTest : public ::testing::Test {
 protected:
  AgentCheck check(const profiles::AgentProfile& profile) {
    return agent_program_support::run_to_end(check_agent(dir_.path(), profile, settings_, nullptr));
  }

  // A Claude Code profile whose program is a script that keeps its
  // arguments, one a line, and then runs `body`.
  profiles::AgentProfile claude(std::string_view body) {
    const std::string script = "for a in \"$@\"; do echo \"$a\"; done > \"$0.args\"\n" + std::string(body);
    return {.name = "Scout",
            .engine = profiles::ClaudeCli{},
            .workdir = dir_.path(),
            .cli_path = agent_program_support::write_script(dir_, "claude", script)};
  }

  qarn_test::TempDir dir_{"agent-check"};
  qarn_core::settings::Settings settings_;
};

TEST_F(AgentCheckTest, ClaudeCodeIsAskedWithoutAnyServer) {
  const auto answered =
      check(claude(R"(echo '{"type":"result","is_error":false,"session_id":"s"}')"));
  EXPECT_EQ(answered, (AgentCheck{.ok = true, .status = "ok", .message = "Scout answered."}));
  const std::string args = qarn_test::file_text(dir_.path() / "claude.args");
  EXPECT_EQ(args.find("--mcp-config"), std::string::npos) << args;
  EXPECT_EQ(args.rfind("-p\nReply with OK\n", 0), 0u) << args;
}

TEST_F(AgentCheckTest, AFailureQuotesTheLast400Characters) {
  // 1000 characters of output: 999 digits and a line feed.
  const auto failed = check(claude("i=0; while [ $i -lt 111 ]; do printf 123456789; i=$((i+1)); done; echo; exit 1"));
  std::string digits;
  for (int i = 0; i < 111; ++i) digits += "123456789";
  EXPECT_EQ(failed.status, "failed");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.message, "Scout did not answer. Last output: " + digits.substr(digits.size() - 400));

  const auto silent = check(claude("exit 3"));
  EXPECT_EQ(silent, (AgentCheck{.ok = false, .status = "failed", .message = "Scout did not answer."}));
}

TEST_F(AgentCheckTest, RefusalsAndSetUpErrorsAreTheirOwnSentences) {
  auto no_folder = claude("exit 0");
  no_folder.workdir.clear();
  EXPECT_EQ(check(no_folder),
            (AgentCheck{.ok = false,
                        .status = "refused",
                        .message = "Choose a working folder for Scout in Settings first. The app does not guess it."}));
  const profiles::AgentProfile missing{
      .name = "Cody", .engine = profiles::CodexCli{}, .workdir = dir_.path(), .cli_path = dir_.path() / "nowhere"};
  const auto unstarted = check(missing);
  EXPECT_EQ(unstarted.status, "failed");
  EXPECT_NE(unstarted.message.find("Could not start nowhere"), std::string::npos) << unstarted.message;
}

class ApiCheckTest : public AgentCheckTest {
 protected:
  void SetUp() override {
    chat_testing::keep_requests_on_loopback();
    EXPECT_TRUE(qarn_core::secrets::set(dir_.path(), qarn_core::secrets::api_key_name("Ada"), "sk-test"));
  }

  profiles::AgentProfile api(std::string model) {
    return {.name = "Ada",
            .engine = profiles::Api{profiles::ApiProvider::OpenAiCompatible, fake_.base_url() + "/v1"},
            .model = std::move(model)};
  }

  qarn_test::FakeLlm fake_;
};

TEST_F(ApiCheckTest, SendsOneShortRequest) {
  fake_.push(qarn_test::FakeReply::json({{"choices", {{{"message", {{"content", "OK"}}}}}}}));
  EXPECT_EQ(check(api("gpt-x")), (AgentCheck{.ok = true, .status = "ok", .message = "Ada answered."}));
  const auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& body = requests[0]["body"];
  EXPECT_EQ(body["model"], "gpt-x");
  EXPECT_EQ(body["max_tokens"], 32);
  ASSERT_EQ(body["messages"].size(), 1u);
  EXPECT_EQ(body["messages"][0]["role"], "user");
  EXPECT_EQ(body["messages"][0]["content"], "Reply with OK");
  EXPECT_FALSE(body.contains("tools")) << body.dump();
}

TEST_F(ApiCheckTest, AnErrorIsQuotedAndAZeverModelIsNeverAsked) {
  fake_.push(qarn_test::FakeReply::json({{"error", "overloaded"}}, 500));
  const auto failed = check(api("gpt-x"));
  EXPECT_EQ(failed.status, "failed");
  EXPECT_TRUE(failed.message.starts_with("Ada did not answer. Last output: ")) << failed.message;

  EXPECT_EQ(check(api("Zever-2")),
            (AgentCheck{.ok = false,
                        .status = "refused",
                        .message = "Ada is set to the model Zever-2, which agent runs do not use. Choose another "
                                   "model in Settings."}));
  EXPECT_EQ(fake_.requests().size(), 1u);
}

}  // namespace qarn_agent::handoff::check_test
