#include "qarn_agent/cli_codex.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include "qarn_agent/cli_path.hpp"
#include "qarn_agent/profile.hpp"
#include "qarn_agent/spawn.hpp"
#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"
#include "toml_text.hpp"

namespace qarn_agent::cli_codex {
namespace fs = std::filesystem;
using qarn_core::agent_profile::AgentProfile;

namespace {

std::optional<std::string> codex_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || *value == '\0') return std::nullopt;
  return std::string(value);
}

RunOutcome codex_refused(std::string_view why) {
  RunOutcome outcome;
  outcome.status = RunStatus::Refused;
  outcome.log_tail = std::string(why);
  return outcome;
}

// The first three run steps every Codex run and check share: none when the
// run may go on.
RunResult<std::optional<RunOutcome>> codex_preflight(const AgentProfile& profile, bool restricted) {
  if (restricted) return std::optional(codex_refused(profile::kRestrictedModeMessage));
  if (!std::holds_alternative<qarn_core::agent_profile::CodexCli>(profile.engine))
    return std::unexpected(RunError::set_up(profile.name + " is not set up to use Codex."));
  if (auto refusal = refused_model(profile)) return std::optional(codex_refused(*refusal));
  if (profile.workdir.empty()) return std::optional(codex_refused(profile::no_workdir_message(profile.name)));
  return std::optional<RunOutcome>();
}

bool names_app(const toml::node& entry, const fs::path& app_program) {
  const auto* table = entry.as_table();
  if (!table) return false;
  const auto* command = table->get_as<std::string>("command");
  if (!command) return false;
  const fs::path named(command->get());
  if (named.lexically_normal() == app_program.lexically_normal()) return true;
  std::error_code a, b;
  const fs::path left = fs::canonical(named, a), right = fs::canonical(app_program, b);
  return !a && !b && left == right;
}

std::optional<std::string> codex_config_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

bool writable_key(std::string_view key) {
  return !key.empty() && key.find_first_of(".=") == std::string_view::npos && qarn_support::trim(key) == key;
}

}  // namespace

void Events::line(std::string_view text) {
  const auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return;
  const auto wrapped = value.find("msg");
  const nlohmann::json& event = wrapped != value.end() ? *wrapped : value;
  if (!event.is_object()) return;
  const auto type_it = event.find("type");
  if (type_it == event.end() || !type_it->is_string()) return;
  const std::string& type = type_it->get_ref<const std::string&>();
  const auto take_id = [&](const char* key) {
    const auto id = event.find(key);
    session_id = id != event.end() && id->is_string() ? std::optional(id->get<std::string>()) : std::nullopt;
  };
  if (type == "thread.started") take_id("thread_id");
  else if (type == "session_configured") take_id("session_id");
  else if (type == "turn.completed" || type == "task_complete") completed = true;
  else if (type == "turn.failed" || type == "error") failed = true;
}

CodexCliRunner CodexCliRunner::with_breaker(std::shared_ptr<qarn_engine_proto::Breaker> breaker) const {
  CodexCliRunner copy = *this;
  copy.breaker_ = std::move(breaker);
  return copy;
}

std::vector<std::string> CodexCliRunner::args(const AgentProfile& profile, std::string_view prompt) {
  std::vector<std::string> out{"exec", "--json", "--cd", profile.workdir.native()};
  const std::string given = profile.model.value_or("");  // trim() views into it
  const std::string_view model = qarn_support::trim(given);
  if (!model.empty()) out.push_back("--model=" + std::string(model));
  if (auto level = profile.effort_level(); level && qarn_core::agent_profile::is_plain_effort(*level)) {
    out.emplace_back("-c");
    out.push_back("model_reasoning_effort=" + toml_string(*level));
  }
  out.insert(out.end(), profile.extra_args.begin(), profile.extra_args.end());
  out.emplace_back(prompt);
  return out;
}

std::vector<std::string> CodexCliRunner::mcp_overrides(const McpLaunch& launch, std::string_view agent_name) {
  return {"-c", "mcp_servers.corvane.command=" + toml_string(qarn_support::lossy_utf8(launch.program.native())),
          "-c", "mcp_servers.corvane.args=" + toml_string_array(launch.args(agent_name)),
          "-c", "mcp_servers.corvane.default_tools_approval_mode=" + toml_string("approve")};
}

std::vector<std::string> CodexCliRunner::disable_overrides(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const auto& name : names) {
    out.emplace_back("-c");
    out.push_back("mcp_servers." + name + ".enabled=false");
  }
  return out;
}

std::vector<std::string> CodexCliRunner::run_args_disabling(const AgentProfile& profile, std::string_view prompt,
                                                            const McpLaunch& launch,
                                                            const std::vector<std::string>& names) {
  std::vector<std::string> out = args(profile, prompt);
  std::vector<std::string> inserted = mcp_overrides(launch, profile.name);
  const std::vector<std::string> disabled = disable_overrides(names);
  inserted.insert(inserted.end(), disabled.begin(), disabled.end());
  out.insert(out.begin() + 1, inserted.begin(), inserted.end());
  return out;
}

std::vector<std::string> CodexCliRunner::other_orvek_servers(std::string_view config_text,
                                                             const fs::path& app_program) {
  toml::table document;
  try {
    document = toml::parse(config_text);
  } catch (const toml::parse_error&) {
    return {};
  }
  const auto* servers = document.get_as<toml::table>("mcp_servers");
  if (!servers) return {};
  // toml++ keeps keys sorted; the document's order is their source order.
  std::vector<std::pair<toml::source_position, std::string>> taken;
  for (const auto& [key, entry] : *servers) {
    const std::string name(key.str());
    if (name != "orvek" && (name == "corvane" || !names_app(entry, app_program))) continue;
    if (!writable_key(name)) continue;
    taken.emplace_back(key.source().begin, name);
  }
  std::ranges::stable_sort(taken, [](const auto& a, const auto& b) {
    return std::pair(a.first.line, a.first.column) < std::pair(b.first.line, b.first.column);
  });
  std::vector<std::string> names;
  for (auto& [position, name] : taken) names.push_back(std::move(name));
  return names;
}

std::optional<fs::path> CodexCliRunner::config_folder() const {
  if (codex_home_) return codex_home_;
  if (auto env = codex_env("CODEX_HOME")) return fs::path(*env);
  if (auto home = codex_env("HOME")) return fs::path(*home) / ".codex";
  return std::nullopt;
}

std::optional<fs::path> find_codex() {
  if (auto home = codex_env("HOME")) return cli_path::find_cli("codex", *home);
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  const cli_path::Folders folders = cli_path::split_path_value(std::string(path));
  const auto names = cli_path::candidate_names("codex");
  return cli_path::find_in(folders, names);
}

RunResult<fs::path> codex_program(const AgentProfile& profile) {
  if (profile.cli_path) return *profile.cli_path;
  if (auto found = find_codex()) return *found;
  return std::unexpected(RunError::set_up("Codex was not found. Install it, or set its path for this agent in Settings."));
}

std::optional<std::string> refused_model(const AgentProfile& profile) {
  const std::string given = profile.model.value_or("");  // trim() views into it
  const std::string_view model = qarn_support::trim(given);
  if (model.empty()) return std::nullopt;
  return profile::program_model_refusal(profile.name, model);
}

boost::asio::awaitable<RunResult<RunOutcome>> CodexCliRunner::launch(fs::path program, std::vector<std::string> args,
                                                                     fs::path cwd, CancelToken cancel) const {
  spawn::ChildSpec spec{std::move(program), std::move(args), std::move(cwd)};
  auto child = spawn::run_child(std::move(spec), timeout_, breaker_, std::move(cancel), Events{});
  auto ran = co_await std::move(child);
  if (!ran) co_return std::unexpected(ran.error());
  const auto& [run, events] = *ran;
  RunOutcome outcome;
  using End = spawn::ChildRun::End;
  if (run.end == End::Cancelled) outcome.status = RunStatus::Cancelled;
  else if (run.end == End::TimedOut) outcome.status = RunStatus::TimedOut;
  else if (run.exit_code == 0 && !events.failed) outcome.status = RunStatus::Ok;
  else outcome.status = RunStatus::Failed;
  outcome.exit_code = run.exit_code;
  outcome.session_id = events.session_id;
  outcome.log_tail = run.tail;
  co_return outcome;
}

boost::asio::awaitable<RunResult<RunOutcome>> CodexCliRunner::run(AgentProfile profile, std::string prompt,
                                                                  McpLaunch launch_with, CancelToken cancel) {
  auto preflight = codex_preflight(profile, restricted_);
  if (!preflight) co_return std::unexpected(preflight.error());
  if (*preflight) co_return std::move(**preflight);
  std::vector<std::string> switched_off;
  if (auto folder = config_folder()) {
    if (auto text = codex_config_text(*folder / "config.toml"))
      switched_off = other_orvek_servers(*text, launch_with.program);
  }
  auto program = codex_program(profile);
  if (!program) co_return std::unexpected(program.error());
  auto arguments = run_args_disabling(profile, prompt, launch_with, switched_off);
  auto child = launch(*program, std::move(arguments), profile.workdir, std::move(cancel));
  co_return co_await std::move(child);
}

boost::asio::awaitable<RunResult<RunOutcome>> CodexCliRunner::check(AgentProfile profile) {
  auto preflight = codex_preflight(profile, restricted_);
  if (!preflight) co_return std::unexpected(preflight.error());
  if (*preflight) co_return std::move(**preflight);
  auto program = codex_program(profile);
  if (!program) co_return std::unexpected(program.error());
  auto child = launch(*program, args(profile, "Reply with OK"), profile.workdir, CancelToken{});
  co_return co_await std::move(child);
}

}  // namespace qarn_agent::cli_codex
