#include "qarn_agent/cli_claude.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/awaitable.hpp>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "qarn_agent/cli_path.hpp"
#include "qarn_agent/profile.hpp"
#include "qarn_agent/spawn.hpp"
#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_agent::cli_claude {
namespace fs = std::filesystem;
using qarn_core::agent_profile::AgentProfile;

namespace {

constexpr std::string_view kClaudeEffortLevels[] = {"low", "medium", "high", "xhigh", "max"};

std::string claude_model_id(const AgentProfile& profile) {
  const std::string model = profile.model.value_or("");  // trim() views into it
  const std::string_view trimmed = qarn_support::trim(model);
  return trimmed.empty() ? std::string(kDefaultModel) : std::string(trimmed);
}

RunOutcome claude_refused(std::string_view why) {
  RunOutcome outcome;
  outcome.status = RunStatus::Refused;
  outcome.log_tail = std::string(why);
  return outcome;
}

RunOutcome claude_outcome(const spawn::ChildRun& run, StreamState state) {
  RunOutcome outcome;
  using End = spawn::ChildRun::End;
  if (run.end == End::Cancelled) outcome.status = RunStatus::Cancelled;
  else if (run.end == End::TimedOut) outcome.status = RunStatus::TimedOut;
  else if (run.exit_code == 0 && state.is_error == false) outcome.status = RunStatus::Ok;
  else outcome.status = RunStatus::Failed;
  outcome.exit_code = run.exit_code;
  outcome.session_id = std::move(state.session_id);
  outcome.cost_usd = state.cost_usd;
  outcome.log_tail = run.tail;
  return outcome;
}

}  // namespace

void StreamState::line(std::string_view text) {
  const auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return;
  if (auto it = value.find("session_id"); it != value.end() && it->is_string()) session_id = it->get<std::string>();
  auto type = value.find("type");
  if (type == value.end() || !type->is_string() || type->get_ref<const std::string&>() != "result") return;
  auto cost = value.find("total_cost_usd");
  cost_usd = cost != value.end() && cost->is_number() ? std::optional(cost->get<double>()) : std::nullopt;
  auto error = value.find("is_error");
  is_error = error != value.end() && error->is_boolean() ? error->get<bool>() : true;
}

void TempConfig::close() {
  if (path_.empty()) return;
  std::error_code ignored;
  fs::remove(path_, ignored);
  path_.clear();
}

ClaudeCliRunner ClaudeCliRunner::with_breaker(std::shared_ptr<qarn_engine_proto::Breaker> breaker) const {
  ClaudeCliRunner copy = *this;
  copy.breaker_ = std::move(breaker);
  return copy;
}

std::string model_arg(const AgentProfile& profile) { return "--model=" + claude_model_id(profile); }

void push_effort(std::vector<std::string>& out, const AgentProfile& profile) {
  const auto level = profile.effort_level();
  if (!level || !qarn_core::agent_profile::is_plain_effort(*level)) return;
  if (std::ranges::find(kClaudeEffortLevels, *level) == std::end(kClaudeEffortLevels)) return;
  out.push_back("--effort=" + *level);
}

std::vector<std::string> args(const AgentProfile& profile, std::string_view prompt, const fs::path& config_path) {
  std::vector<std::string> out{"-p",           std::string(prompt), "--output-format", "stream-json",
                               "--verbose",    "--mcp-config",      config_path.native(), "--strict-mcp-config",
                               "--allowedTools", "mcp__corvane",    model_arg(profile)};
  push_effort(out, profile);
  out.insert(out.end(), profile.extra_args.begin(), profile.extra_args.end());
  return out;
}

std::vector<std::string> check_args(const AgentProfile& profile) {
  std::vector<std::string> out{"-p",        "Reply with OK",       "--output-format",  "stream-json",
                               "--verbose", "--strict-mcp-config", model_arg(profile)};
  push_effort(out, profile);
  out.insert(out.end(), profile.extra_args.begin(), profile.extra_args.end());
  return out;
}

std::optional<std::string> refused_model(const AgentProfile& profile) {
  return profile::program_model_refusal(profile.name, claude_model_id(profile));
}

RunResult<fs::path> claude_program(const AgentProfile& profile) {
  if (profile.cli_path) return *profile.cli_path;
  if (auto home = install::default_home()) {
    if (auto found = cli_path::find_cli("claude", *home)) return *found;
  }
  return std::unexpected(RunError::set_up("Claude Code was not found. Install it, or set its path for this agent in Settings."));
}

std::string mcp_config(const McpLaunch& launch, std::string_view agent_name) {
  // nlohmann's object keeps its keys sorted, and dump() writes no spaces.
  nlohmann::json server = {{"args", launch.args(agent_name)},
                           {"command", qarn_support::lossy_utf8(launch.program.native())},
                           {"type", "stdio"}};
  nlohmann::json config = {{"mcpServers", {{"corvane", std::move(server)}}}};
  return config.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

RunResult<TempConfig> write_temp_config(std::string_view json) {
  const auto failed = [](int err) {
    return std::unexpected(RunError::output("Could not write the MCP config: " + std::string(std::strerror(err)) + "."));
  };
  std::error_code ec;
  const fs::path dir = fs::temp_directory_path(ec);
  if (ec) return failed(ec.value());
  std::string name = (dir / "corvane-mcp-XXXXXX.json").native();
  // mkstemps creates the file with permissions 0600.
  const int fd = ::mkstemps(name.data(), 5);
  if (fd < 0) return failed(errno);
  TempConfig file{fs::path(name)};
  std::string_view rest = json;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      return failed(err);  // dropping `file` removes it
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) return failed(errno);
  return file;
}

namespace {

// The refusals every Claude Code run and check share, in this order: none
// when the program may start.
RunResult<std::optional<RunOutcome>> claude_preflight(const AgentProfile& profile, bool restricted) {
  if (restricted) return std::optional(claude_refused(profile::kRestrictedModeMessage));
  if (!std::holds_alternative<qarn_core::agent_profile::ClaudeCli>(profile.engine))
    return std::unexpected(RunError::set_up(profile.name + " is not set up to use Claude Code."));
  if (auto refusal = refused_model(profile)) return std::optional(claude_refused(*refusal));
  if (profile.workdir.empty()) return std::optional(claude_refused(profile::no_workdir_message(profile.name)));
  return std::optional<RunOutcome>();
}

}  // namespace

boost::asio::awaitable<RunResult<RunOutcome>> ClaudeCliRunner::run(AgentProfile profile, std::string prompt,
                                                                   McpLaunch launch, CancelToken cancel) {
  auto preflight = claude_preflight(profile, restricted_);
  if (!preflight) co_return std::unexpected(preflight.error());
  if (*preflight) co_return std::move(**preflight);
  auto program = claude_program(profile);
  if (!program) co_return std::unexpected(program.error());
  const std::string config_json = mcp_config(launch, profile.name);
  auto config = write_temp_config(config_json);
  if (!config) co_return std::unexpected(config.error());

  spawn::ChildSpec spec{*program, args(profile, prompt, config->path()), profile.workdir};
  auto child = spawn::run_child(std::move(spec), timeout_, breaker_, std::move(cancel), StreamState{});
  auto ran = co_await std::move(child);
  config->close();
  if (!ran) co_return std::unexpected(ran.error());
  co_return claude_outcome(ran->first, std::move(ran->second));
}

boost::asio::awaitable<RunResult<RunOutcome>> ClaudeCliRunner::check(AgentProfile profile) {
  auto preflight = claude_preflight(profile, restricted_);
  if (!preflight) co_return std::unexpected(preflight.error());
  if (*preflight) co_return std::move(**preflight);
  auto program = claude_program(profile);
  if (!program) co_return std::unexpected(program.error());
  spawn::ChildSpec spec{*program, check_args(profile), profile.workdir};
  auto child = spawn::run_child(std::move(spec), timeout_, breaker_, CancelToken{}, StreamState{});
  auto ran = co_await std::move(child);
  if (!ran) co_return std::unexpected(ran.error());
  co_return claude_outcome(ran->first, std::move(ran->second));
}

}  // namespace qarn_agent::cli_claude
