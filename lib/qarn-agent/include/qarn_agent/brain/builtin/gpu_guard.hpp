// Whether a summary must leave a busy graphics card alone: only on a
// brumvel, whose built-in agent talks to a model server on the same machine.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qarn_core::agent_profile {
struct AgentProfile;
}
namespace qarn_core::settings {
struct Settings;
}

namespace qarn_agent::brain::builtin {

// The host of a URL ("[::1]" keeps its brackets); none when the text is no
// URL or names no host.
std::optional<std::string> is_this_machine(std::string_view url);

bool gpu_guard_applies(const qarn_core::agent_profile::AgentProfile& profile,
                       const qarn_core::settings::Settings& settings);

}  // namespace qarn_agent::brain::builtin
