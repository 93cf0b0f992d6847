#include "qarn_agent/cli_codex.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <fstream>

#include "agent_program_support.hpp"
#include "file_text.hpp"
#include "lib/qarn-core/tests/env_guard.hpp"
#include "qarn_agent/profile.hpp"
#include "temp_dir.hpp"

namespace cli_codex_test {
namespace fs = std::filesystem;
using qarn_agent::RunOutcome;
using qarn_agent::RunStatus;
using qarn_agent::cli_codex::CodexCliRunner;
using qarn_core::agent_profile::AgentProfile;
using qarn_core::testing::EnvGuard;

AgentProfile codex_profile(const fs::path& workdir) {
  AgentProfile profile;
  profile.name = "Scout";
  profile.engine = qarn_core::agent_profile::CodexCli{};
  profile.workdir = workdir;
  return profile;
}

qarn_agent::RunResult<RunOutcome> run_codex(CodexCliRunner runner, const AgentProfile& profile,
                                            const qarn_agent::McpLaunch& launch) {
  auto run = runner.run(profile, "Do the job", launch, qarn_agent::CancelToken{});
  return agent_program_support::run_to_end(std::move(run));
}

fs::path codex_script(const qarn_test::TempDir& dir, std::string_view body) {
  return agent_program_support::write_script(dir, "codex", body);
}

TEST(CodexCli, EntriesThatStartTheAppAreSwitchedOffInDocumentOrder) {
  qarn_test::TempDir dir("codex-entries");
  const fs::path app = dir / "corvane";
  std::ofstream(app) << "app";
  fs::create_symlink(app, dir / "app-link");
  const std::string config = "[mcp_servers.zeta]\ncommand = \"" + (dir / "app-link").string() +
                             "\"\n[mcp_servers.orvek]\ncommand = \"/other/program\"\n"
                             "[mcp_servers.corvane]\ncommand = \"" + app.string() +
                             "\"\n[mcp_servers.\"a.b\"]\ncommand = \"" + app.string() +
                             "\"\n[mcp_servers.alpha]\ncommand = \"" + (dir / "missing").string() + "\"\n";
  EXPECT_EQ(CodexCliRunner::other_orvek_servers(config, app), (std::vector<std::string>{"zeta", "orvek"}));
  EXPECT_TRUE(CodexCliRunner::other_orvek_servers("not [ toml", app).empty());
}

TEST(CodexCli, ArgumentsPutOverridesAfterExecAndThePromptLast) {
  AgentProfile profile = codex_profile(" ");
  profile.model = " gpt-x ";
  profile.effort = "High ";
  profile.extra_args = {"--profile"};
  const qarn_agent::McpLaunch launch{"/opt/corvane", std::nullopt, std::string("c-1")};
  EXPECT_EQ(CodexCliRunner::run_args_disabling(profile, "the prompt", launch, {"orvek"}),
            (std::vector<std::string>{"exec", "-c", "mcp_servers.corvane.command=\"/opt/corvane\"", "-c",
                                      R"(mcp_servers.corvane.args=["mcp", "--agent", "Scout", "--claim", "c-1"])",
                                      "-c", "mcp_servers.corvane.default_tools_approval_mode=\"approve\"", "-c",
                                      "mcp_servers.orvek.enabled=false", "--json", "--cd", " ", "--model=gpt-x",
                                      "-c", "model_reasoning_effort=\"high\"", "--profile", "the prompt"}));
  profile.model = "  ";
  profile.effort = "Hi there";
  EXPECT_EQ(CodexCliRunner::args(profile, "p"), (std::vector<std::string>{"exec", "--json", "--cd", " ", "--profile", "p"}));
}

TEST(CodexCli, EventsReadBothForms) {
  qarn_agent::cli_codex::Events events;
  events.line(R"({"type":"thread.started","thread_id":"t-1"})");
  events.line(R"({"msg":{"type":"task_complete"}})");
  EXPECT_EQ(events.session_id, "t-1");
  EXPECT_TRUE(events.completed);
  EXPECT_FALSE(events.failed);
  events.line(R"({"msg":{"type":"session_configured"}})");
  EXPECT_EQ(events.session_id, std::nullopt);
  events.line(R"({"type":"error"})");
  EXPECT_TRUE(events.failed);
}

TEST(CodexCli, RefusalsAndSetUpErrors) {
  qarn_test::TempDir dir("codex-refused");
  AgentProfile profile = codex_profile(dir.path());
  profile.cli_path = codex_script(dir, "touch started");
  const qarn_agent::McpLaunch launch{"/opt/corvane", std::nullopt, std::nullopt};
  const CodexCliRunner restricted(std::chrono::seconds(5), true);
  EXPECT_EQ(run_codex(restricted, profile, launch)->log_tail, qarn_agent::profile::kRestrictedModeMessage);
  const CodexCliRunner runner(std::chrono::seconds(5), false);
  profile.model = "gpt 5";
  EXPECT_EQ(run_codex(runner, profile, launch)->status, RunStatus::Refused);
  profile.model.reset();
  profile.workdir.clear();
  EXPECT_EQ(run_codex(runner, profile, launch)->log_tail, qarn_agent::profile::no_workdir_message("Scout"));
  EXPECT_FALSE(fs::exists(dir / "started"));

  profile.workdir = dir.path();
  profile.cli_path.reset();
  EnvGuard home("HOME", std::nullopt);
  EnvGuard path("PATH", (dir / "nowhere").string());
  EXPECT_EQ(run_codex(runner, profile, launch).error(),
            qarn_agent::RunError::set_up("Codex was not found. Install it, or set its path for this agent in Settings."));
}

TEST(CodexCli, RunSwitchesOffEntriesAndReadsTheExit) {
  qarn_test::TempDir dir("codex-run");
  fs::create_directories(dir / "home");
  std::ofstream(dir / "home/config.toml") << "[mcp_servers.orvek]\ncommand = \"x\"\n";
  AgentProfile profile = codex_profile(dir.path());
  profile.cli_path = codex_script(dir, "printf '%s\\n' \"$@\" > args.txt\n"
                                       "echo '{\"type\":\"thread.started\",\"thread_id\":\"t-9\"}'\n"
                                       "echo '{\"type\":\"error\",\"message\":\"no\"}'\nexit 0");
  const CodexCliRunner runner(std::chrono::seconds(20), false, dir / "home");
  const auto outcome = run_codex(runner, profile, {"/opt/corvane", std::nullopt, std::string("c-1")});
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_EQ(outcome->status, RunStatus::Failed);
  EXPECT_EQ(outcome->exit_code, 0);
  EXPECT_EQ(outcome->session_id, "t-9");
  const std::string args = qarn_test::file_text(dir / "args.txt");
  EXPECT_NE(args.find("mcp_servers.orvek.enabled=false\n--json\n"), std::string::npos) << args;
  EXPECT_TRUE(args.ends_with("\nDo the job\n")) << args;
}

}  // namespace cli_codex_test
