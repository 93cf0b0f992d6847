// What an API agent's conversation starts with: the system prompt that tells
// the model who it is and how to work with the app, and the tools it is
// offered (the same ones `corvane mcp` serves to agent programs).
#pragma once

#include <string>
#include <vector>

#include "qarn_agent/loop_api/chat.hpp"
#include "qarn_core/settings/agent_profile.hpp"

namespace qarn_agent::loop_api {

// "You are {name}, working through the meeting tools listed here. Follow the
// corvane skill below.", two line feeds, then the skill text agent programs
// are given.
std::string system_prompt(const qarn_core::agent_profile::AgentProfile& profile);

// Every MCP tool, in the server's listing order.
std::vector<ToolSpec> tool_specs();

}  // namespace qarn_agent::loop_api
