// Before the user saves an AI source the settings page lists the models it
// offers and tries it with one short chat call. Both work on what the page
// sent, use the saved key only for the same endpoint, store nothing, and
// answer every problem inside their result rather than failing.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/bridge/bridge.hpp"
#include "corvane/commands/brain.hpp"
#include "qarn_agent/loop_api/chat.hpp"
#include "qarn_core/keys/seal.hpp"
#include "qarn_core/runtime/runtime.hpp"
#include "qarn_core/settings/agent_profile.hpp"
#include "qarn_core/settings/settings.hpp"

namespace corvane::commands::brain {

inline constexpr std::chrono::milliseconds kListingLimit = std::chrono::seconds(10);
inline constexpr std::chrono::milliseconds kTrialLimit = std::chrono::seconds(120);
inline constexpr std::uint32_t kTrialReplyTokens = 32;
inline constexpr std::string_view kTrialPrompt = "Reply with OK";

// The provider's model ids: the fixed list for "anthropic" (no request),
// otherwise the server's listing (GET on the base address and "/models"
// within `limit`). Any failure is logged and answered with no models.
qarn_core::Awaitable<AiModels> models_for(qarn_core::settings::Settings settings, std::filesystem::path data_dir,
                                          AiProvider provider, std::optional<std::string> base_url,
                                          std::optional<std::string> api_key,
                                          std::chrono::milliseconds limit = kListingLimit);

// Makes the chat transport of a profile with an optional key, or refuses
// with a sentence (`qarn_agent::brain::source::transport_with_key`).
using TransportMaker = qarn_agent::loop_api::ChatResult<qarn_agent::loop_api::SharedTransport> (*)(
    const qarn_core::agent_profile::AgentProfile& profile, std::optional<qarn_core::Secret> key);

// Checks the input and sends one short request through the source; the
// answer must come within `limit`. Nothing is saved.
qarn_core::Awaitable<AiTestResult> try_source(qarn_core::settings::Settings settings, std::filesystem::path data_dir,
                                              AiSourceInput input, TransportMaker make_transport,
                                              std::chrono::milliseconds limit = kTrialLimit);

// The sentence of a failed trial, by the kind of failure and the status the
// provider answered; a `local` source's unreachable server is the user's own.
std::string test_failure(const qarn_agent::loop_api::ChatError& error, bool local);

// "list_ai_models".
std::vector<Command> ai_models_commands();
// "test_ai_source".
std::vector<Command> ai_trial_commands();

}  // namespace corvane::commands::brain
