// The runner for profiles of the Codex program: "exec --json" on the hand-off
// prompt with the app's MCP server defined by "-c" overrides (carrying the
// job's claim), every other entry of the user's Codex configuration that
// would start this app switched off for the run, and the JSON event lines
// read for the session, failure and completion.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_agent/runner.hpp"
#include "qarn_core/settings/agent_profile.hpp"
#include "qarn_engine_proto/breaker.hpp"

namespace qarn_agent::cli_codex {

// What the event lines told about the run.
struct Events {
  std::optional<std::string> session_id;
  bool failed = false;
  bool completed = false;

  void line(std::string_view text);
  bool reported_result() const { return failed || completed; }
};

class CodexCliRunner final : public AgentRunner {
 public:
  CodexCliRunner(std::chrono::nanoseconds timeout, bool restricted,
                 std::optional<std::filesystem::path> codex_home = std::nullopt)
      : codex_home_(std::move(codex_home)), timeout_(timeout), restricted_(restricted) {}

  CodexCliRunner with_breaker(std::shared_ptr<qarn_engine_proto::Breaker> breaker) const;

  boost::asio::awaitable<RunResult<RunOutcome>> run(qarn_core::agent_profile::AgentProfile profile,
                                                    std::string prompt, McpLaunch launch,
                                                    CancelToken cancel) override;
  // The agent check's short run: "Reply with OK", no server overrides.
  boost::asio::awaitable<RunResult<RunOutcome>> check(qarn_core::agent_profile::AgentProfile profile);

  static std::vector<std::string> args(const qarn_core::agent_profile::AgentProfile& profile,
                                       std::string_view prompt);
  static std::vector<std::string> mcp_overrides(const McpLaunch& launch, std::string_view agent_name);
  static std::vector<std::string> disable_overrides(const std::vector<std::string>& names);
  static std::vector<std::string> run_args_disabling(const qarn_core::agent_profile::AgentProfile& profile,
                                                     std::string_view prompt, const McpLaunch& launch,
                                                     const std::vector<std::string>& names);
  // Entries of "mcp_servers" in document order that start this app: "orvek",
  // and any but "corvane" whose command is the app program; keys that could
  // not be written into an override are left out.
  static std::vector<std::string> other_orvek_servers(std::string_view config_text,
                                                      const std::filesystem::path& app_program);

 private:
  std::optional<std::filesystem::path> config_folder() const;
  boost::asio::awaitable<RunResult<RunOutcome>> launch(std::filesystem::path program, std::vector<std::string> args,
                                                       std::filesystem::path cwd, CancelToken cancel) const;

  std::optional<std::filesystem::path> codex_home_;
  std::chrono::nanoseconds timeout_;
  std::shared_ptr<qarn_engine_proto::Breaker> breaker_;
  bool restricted_;
};

std::optional<std::filesystem::path> find_codex();
RunResult<std::filesystem::path> codex_program(const qarn_core::agent_profile::AgentProfile& profile);
std::optional<std::string> refused_model(const qarn_core::agent_profile::AgentProfile& profile);

}  // namespace qarn_agent::cli_codex
