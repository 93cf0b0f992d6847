// The built-in assistant's AI source: the settings profile named "orvek"
// (trimmed, ASCII case ignored). The models page reads from it whether
// summaries can run on the user's own AI server and with which model, and a
// choice of summary model is written back into it.
#pragma once

#include <string_view>

#include "qarn_core/models/overview.hpp"
#include "qarn_core/settings/settings.hpp"

namespace qarn_agent::brain::source {

inline constexpr std::string_view kBuiltinAgentName = "orvek";

// The built-in assistant's profile; the first when there are several; null
// when there is none.
const qarn_core::agent_profile::AgentProfile* builtin_profile(const qarn_core::settings::Settings& settings);
qarn_core::agent_profile::AgentProfile* builtin_profile(qarn_core::settings::Settings& settings);

// No profile: `NoSource`; a profile that does not use a local model server:
// `Remote`; one that does: `Local` with its model trimmed, none when blank.
qarn_core::models::overview::SummaryProfile local_summary_profile(const qarn_core::settings::Settings& settings);

// Sets the built-in profile's model to the trimmed `model` when the model is
// not blank and the profile uses a local model server; gives whether it did.
bool set_local_model(qarn_core::settings::Settings& settings, std::string_view model);

}  // namespace qarn_agent::brain::source
