// The built-in agent's AI source. The built-in agent is the settings profile
// named "orvek" (trimmed, ASCII case ignored) that talks to a model over an
// API or to a local model server; one running an agent program is passed
// over. Its resolved source is what the brief writer and Ask need to send
// chat requests: the profile, the checked model, the transport and the token
// budgets. Refusals are `Request` chat errors whose sentences tell the user
// what to change, and never hold the API key.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "qarn_agent/brain/settings.hpp"
#include "qarn_agent/loop_api/chat.hpp"
#include "qarn_core/keys/seal.hpp"
#include "qarn_core/models/overview.hpp"
#include "qarn_core/settings/settings.hpp"

namespace qarn_agent::brain::source {

inline constexpr std::string_view kBuiltinAgentName = "orvek";

// Whether this profile can be the built-in agent: the name, and an engine
// that is no command-line agent program.
bool is_builtin(const qarn_core::agent_profile::AgentProfile& profile);

// The built-in agent's profile: the first that `is_builtin`; null when none.
const qarn_core::agent_profile::AgentProfile* builtin_profile(const qarn_core::settings::Settings& settings);
qarn_core::agent_profile::AgentProfile* builtin_profile(qarn_core::settings::Settings& settings);

// The model an agent run sends (`model_for`), refusing Zever models, which
// agent runs never use.
loop_api::ChatResult<std::string> checked_model(const qarn_core::agent_profile::AgentProfile& profile);

struct BuiltinSource {
  qarn_core::agent_profile::AgentProfile profile;
  std::string model;
  loop_api::SharedTransport transport;
  std::uint64_t context_tokens = 0;  // the whole request's budget
  std::uint32_t reply_tokens = 0;    // kept for the model's answer

  // The built-in agent's source with its saved API key; none when there is
  // no built-in agent. Reads the secrets store: run it on the blocking pool.
  static loop_api::ChatResult<std::optional<BuiltinSource>> resolve(const qarn_core::settings::Settings& settings,
                                                                    const std::filesystem::path& data_dir,
                                                                    const settings::BrainSettings& brain);
  // The source over a transport the caller made; reads nothing.
  static loop_api::ChatResult<BuiltinSource> with_transport(qarn_core::agent_profile::AgentProfile profile,
                                                            loop_api::SharedTransport transport,
                                                            const settings::BrainSettings& brain);
};

// The transport for trying a source before it is saved, with the key the
// user typed (none for no key); the secrets store is not read.
loop_api::ChatResult<loop_api::SharedTransport> transport_with_key(
    const qarn_core::agent_profile::AgentProfile& profile, std::optional<qarn_core::Secret> key);

// The ids of an OpenAI-compatible model listing ("data"[]."id"), trimmed,
// sorted by bytes, each once.
std::vector<std::string> model_ids(const nlohmann::json& body);

// No profile: `NoSource`; a profile that does not use a local model server:
// `Remote`; one that does: `Local` with its model trimmed, none when blank.
qarn_core::models::overview::SummaryProfile local_summary_profile(const qarn_core::settings::Settings& settings);

// Sets the built-in profile's model to the trimmed `model` when the model is
// not blank and the profile uses a local model server; gives whether it did.
bool set_local_model(qarn_core::settings::Settings& settings, std::string_view model);

}  // namespace qarn_agent::brain::source
