// Rules every place that saves, offers or runs an assistant profile applies
// alike: agent runs never use a Zever model, and an agent program is never
// started without a working folder. Each comes with the one sentence that
// says so; callers decide whether it is an error, a refused run or a reason
// to leave a model out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qarn_core/settings/agent_profile.hpp"

namespace qarn_agent::profile {

// True for the engines that start an agent program (Claude Code, Codex).
bool is_cli_engine(const qarn_core::agent_profile::AgentEngine& engine);

// True when the id, fully lower-cased, contains "zever" anywhere. The id is
// not trimmed; an empty id is not refused by this rule.
bool is_zever(std::string_view model_id);

// "{profile} is set to the model {model}, which agent runs do not use.
// Choose another model in Settings.", the model as the caller passes it.
std::string zever_message(std::string_view profile_name, std::string_view model_id);

// "Choose a working folder for {profile} in Settings first. The app does not
// guess it."
std::string no_workdir_message(std::string_view profile_name);

// Why an agent program is not started with `model_id` (trimmed by the
// caller): the model-id check's sentence, else the Zever rule's; none when
// the id may be passed on.
std::optional<std::string> program_model_refusal(std::string_view profile_name, std::string_view model_id);

// Why no agent program starts while Restricted mode is on.
inline constexpr std::string_view kRestrictedModeMessage =
    "Restricted mode is on, so the app does not start agent programs. Your agent can pick this up through the "
    "meeting tools.";

}  // namespace qarn_agent::profile
