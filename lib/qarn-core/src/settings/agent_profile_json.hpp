// The JSON value form of agent profiles, for the settings reader and writer.
#pragma once

#include <string_view>
#include <vector>

#include "qarn_core/settings/agent_profile.hpp"
#include "settings/json_value.hpp"

namespace qarn_core::agent_profile {

Result<json_value::Json> profiles_to_value(const std::vector<AgentProfile>& profiles);
// `where` names the list in errors ("agents").
Result<std::vector<AgentProfile>> profiles_from_value(const json_value::Json& value, std::string_view where);

}  // namespace qarn_core::agent_profile
