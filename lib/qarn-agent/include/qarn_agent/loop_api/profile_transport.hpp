// Which model and which chat transport an assistant profile runs on. The API
// agent loop uses them for every run, and the hand-off code for its own
// checks of an API profile. Their refusals are `Request` errors whose
// sentences tell the user what to set in Settings.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "qarn_agent/loop_api/chat.hpp"
#include "qarn_core/keys/seal.hpp"
#include "qarn_core/settings/agent_profile.hpp"

namespace qarn_agent::loop_api {

// The Anthropic model used when an Anthropic profile names none.
inline constexpr std::string_view kDefaultAnthropicModel = "claude-sonnet-5-5";

// The profile's model, trimmed; else the Anthropic default; else a refusal.
ChatResult<std::string> model_for(const qarn_core::agent_profile::AgentProfile& profile);

// The transport for the profile's engine, with the API key read from the
// secrets store of `data_dir` (an Anthropic or OpenAI-compatible API needs
// one, a local server takes one when saved). A profile without a base
// address uses the provider's public address.
ChatResult<SharedTransport> transport_for_profile(const qarn_core::agent_profile::AgentProfile& profile,
                                                  const std::filesystem::path& data_dir);

// The same with the key the caller holds; the secrets store is not read.
ChatResult<SharedTransport> transport_with_given_key(const qarn_core::agent_profile::AgentProfile& profile,
                                                     std::optional<qarn_core::Secret> key);

// "{name} runs a CLI, not an API, so the API runner cannot run it."
ChatError not_api(const qarn_core::agent_profile::AgentProfile& profile);

// The providers' public base addresses, and a test-only hook that points
// them at a loopback server (none puts the real ones back), so no test ever
// reaches a provider.
struct PublicAddresses {
  std::string anthropic = "https://api.anthropic.com";
  std::string openai = "https://api.openai.com/v1";
};
PublicAddresses public_addresses();
void replace_public_addresses_for_tests(std::optional<PublicAddresses> addresses);

}  // namespace qarn_agent::loop_api
