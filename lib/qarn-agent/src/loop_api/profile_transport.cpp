#include "qarn_agent/loop_api/profile_transport.hpp"

#include <mutex>

#include <fmt/format.h>

#include "qarn_agent/providers/anthropic.hpp"
#include "qarn_agent/providers/openai_compat.hpp"
#include "qarn_core/keys/secrets.hpp"
#include "qarn_support/text.hpp"

namespace qarn_agent::loop_api {
namespace {

namespace profiles = qarn_core::agent_profile;
using profiles::AgentProfile;
using Kind = ChatError::Kind;

std::mutex address_lock;
std::optional<PublicAddresses> replaced_addresses;

bool runs_a_cli(const AgentProfile& profile) {
  return std::holds_alternative<profiles::ClaudeCli>(profile.engine) ||
         std::holds_alternative<profiles::CodexCli>(profile.engine);
}

ChatError no_key(const AgentProfile& profile) {
  return ChatError(Kind::Request, fmt::format("No API key is saved for {}. Add one in Settings.", profile.name));
}

}  // namespace

ChatError not_api(const AgentProfile& profile) {
  return ChatError(Kind::Request,
                   fmt::format("{} runs a CLI, not an API, so the API runner cannot run it.", profile.name));
}

PublicAddresses public_addresses() {
  std::lock_guard hold(address_lock);
  return replaced_addresses.value_or(PublicAddresses{});
}

void replace_public_addresses_for_tests(std::optional<PublicAddresses> addresses) {
  std::lock_guard hold(address_lock);
  replaced_addresses = std::move(addresses);
}

ChatResult<std::string> model_for(const AgentProfile& profile) {
  if (profile.model) {
    if (auto model = qarn_support::trim(*profile.model); !model.empty()) return std::string(model);
  }
  if (runs_a_cli(profile)) return std::unexpected(not_api(profile));
  const auto* api = std::get_if<profiles::Api>(&profile.engine);
  if (api != nullptr && api->provider == profiles::ApiProvider::Anthropic) return std::string(kDefaultAnthropicModel);
  return std::unexpected(ChatError(Kind::Request, fmt::format("Choose a model for {} in Settings.", profile.name)));
}

ChatResult<SharedTransport> transport_for_profile(const AgentProfile& profile, const std::filesystem::path& data_dir) {
  auto stored = qarn_core::secrets::get(data_dir, qarn_core::secrets::api_key_name(profile.name));
  if (!stored) return std::unexpected(ChatError(Kind::Request, stored.error().message()));
  return transport_with_given_key(profile, std::move(*stored));  // the key is wiped wherever it goes
}

ChatResult<SharedTransport> transport_with_given_key(const AgentProfile& profile,
                                                     std::optional<qarn_core::Secret> key) {
  if (runs_a_cli(profile)) return std::unexpected(not_api(profile));

  if (const auto* local = std::get_if<profiles::Local>(&profile.engine)) {
    return providers::openai_compat::OpenAiCompatTransport::make(local->base_url, std::move(key));
  }
  const auto& api = std::get<profiles::Api>(profile.engine);
  if (!key) return std::unexpected(no_key(profile));
  // A base address that is set but blank is the user's mistake to see, not a
  // cue for the public address.
  const auto defaults = public_addresses();
  if (api.provider == profiles::ApiProvider::Anthropic) {
    return providers::anthropic::AnthropicTransport::make(api.base_url.value_or(defaults.anthropic),
                                                          std::move(*key));
  }
  return providers::openai_compat::OpenAiCompatTransport::make(api.base_url.value_or(defaults.openai),
                                                               std::move(key));
}

}  // namespace qarn_agent::loop_api
