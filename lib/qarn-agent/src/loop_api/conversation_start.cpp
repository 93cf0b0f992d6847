#include "qarn_agent/loop_api/conversation_start.hpp"

#include <fmt/format.h>

#include "qarn_agent/install/skill.hpp"
#include "qarn_mcp/tools/tools.hpp"

namespace qarn_agent::loop_api {

std::string system_prompt(const qarn_core::agent_profile::AgentProfile& profile) {
  return fmt::format(
      "You are {}, working through the meeting tools listed here. Follow the corvane skill below.\n\n{}",
      profile.name, install::render_skill(install::kSkillDisplayName));
}

std::vector<ToolSpec> tool_specs() {
  std::vector<ToolSpec> specs;
  for (auto& def : qarn_mcp::tools::list()) {
    specs.push_back(ToolSpec{std::move(def.name), std::move(def.description), std::move(def.input_schema)});
  }
  return specs;
}

}  // namespace qarn_agent::loop_api
