// The one-action set-up of an agent profile's program (Claude Code or Codex)
// for the app: which profile, which Claude Code program, and the answer the
// page shows. The steps are qarn_agent::install's.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "corvane/commands/agent_profiles.hpp"
#include "corvane/commands/connect.hpp"
#include "qarn_agent/install/claude_program.hpp"
#include "qarn_agent/install/integration.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/text.hpp"

namespace corvane::commands::agents {
namespace {

constexpr std::string_view kInstallLogTarget = "corvane::commands::agents";

}  // namespace

std::string InstallView::to_json() const {
  nlohmann::ordered_json out;
  out["installed"] = installed;
  out["copyCommand"] = copy_command ? nlohmann::ordered_json(*copy_command) : nlohmann::ordered_json(nullptr);
  out["message"] = message;
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Answered<InstallView> install_for(const qarn_core::settings::Settings& settings, std::string_view name,
                                  const std::filesystem::path& app_program, const std::filesystem::path& home,
                                  const std::filesystem::path& data_dir) {
  namespace profile_model = qarn_core::agent_profile;
  auto profile = find_profile(settings, name);
  if (!profile) return std::unexpected(std::move(profile.error()));
  const bool claude_code = std::holds_alternative<profile_model::ClaudeCli>(profile->engine);
  const bool codex = std::holds_alternative<profile_model::CodexCli>(profile->engine);
  if (!claude_code && !codex) {
    return InstallView{.message = fmt::format("{} connects through the app itself, so there is nothing to install.",
                                              profile->name)};
  }
  std::filesystem::path claude_program = "claude";
  if (profile->cli_path) {
    claude_program = *profile->cli_path;
  } else if (auto found = qarn_agent::install::find_claude(home)) {
    claude_program = *found;
  }
  const auto host = qarn_agent::connect::Host::current(home);
  const qarn_agent::install::InstallSite site{.host = host, .data_dir = connect::data_dir_for_agents(data_dir)};
  auto plan = qarn_agent::install::plan(settings.work_pc_mode, app_program, site, claude_program, claude_code, codex,
                                        qarn_support::trim(profile->name));
  if (!plan) {
    qarn_log::error(kInstallLogTarget, "install failed: {}", plan.error().message);
    return std::unexpected(std::move(plan.error().message));
  }
  if (plan->setup_command) {
    return InstallView{.copy_command = plan->setup_command,
                       .message = "The skill is in place. Run this command once to connect Claude Code."};
  }
  return InstallView{.installed = true, .message = fmt::format("{} is connected.", profile->name)};
}

}  // namespace corvane::commands::agents
