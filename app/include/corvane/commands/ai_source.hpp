// The built-in agent's AI source as the settings page shows and saves it.
// The source has no file of its own: it is the built-in agent's profile in
// settings.json, its API key in the secrets store, the local context size
// and the collections' former agents in brain.json, and the agent name of
// each top-level collection it serves. Also the input check, address rules
// and saved-key lookups that trying a source and listing its models share.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/bridge/bridge.hpp"
#include "corvane/bridge/helpers.hpp"
#include "corvane/commands/brain.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/keys/seal.hpp"
#include "qarn_core/settings/agent_profile.hpp"
#include "qarn_core/settings/settings.hpp"

namespace corvane::state {
struct AppState;
}

namespace corvane::commands::brain {

// The name a new built-in agent profile gets.
inline constexpr std::string_view kBuiltinProfileName = "Orvek";
inline constexpr std::string_view kEnterServerAddress = "Enter the server address, such as http://localhost:11434/v1.";
inline constexpr std::string_view kChooseModel = "Choose a model.";
inline constexpr std::string_view kEnterApiKey = "Enter an API key.";
inline constexpr std::string_view kContextTooSmall = "The context size must be at least 1024 tokens.";
inline constexpr std::string_view kContextTooLarge = "The context size can be at most 1048576 tokens.";
inline constexpr std::int64_t kMinContextTokens = 1024;
inline constexpr std::int64_t kMaxContextTokens = 1048576;

// Trimmed of white space, every trailing "/" removed.
std::string normal_url(std::string_view text);
// "http://" or "https://" (exactly), then something other than slashes, with
// no white space after the scheme. Nothing else is checked.
bool usable_url(std::string_view text);

// The profile engine saved for a provider; the address counts only for
// "compatible", normalised.
qarn_core::agent_profile::AgentEngine engine_for(AiProvider provider, const std::optional<std::string>& base_url);

// Where a source sends its requests: two sources with the same endpoint may
// share a saved key.
struct Endpoint {
  enum class Kind { Anthropic, OpenAi, Local };
  Kind kind = Kind::Anthropic;
  std::string address;  // normalised; the provider's public one when blank
  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};
// None for an agent program.
std::optional<Endpoint> endpoint(const qarn_core::agent_profile::AgentEngine& engine);

// A built-in agent exists and a key is saved for it; a key that cannot be
// read counts as none.
bool has_saved_key(const qarn_core::settings::Settings& settings, const std::filesystem::path& data_dir);
// The built-in agent's saved key when its endpoint is the engine's; a key
// that cannot be read is logged and counts as none.
std::optional<qarn_core::Secret> saved_key_for(const qarn_core::settings::Settings& settings,
                                               const std::filesystem::path& data_dir,
                                               const qarn_core::agent_profile::AgentEngine& engine);

// A source the user may save or try.
struct CheckedSource {
  qarn_core::agent_profile::AgentProfile profile;
  std::optional<qarn_core::Secret> key;  // typed, trimmed
  std::optional<std::uint32_t> context_tokens;
  // A built-in agent is saved with the endpoint of the new profile.
  bool same_endpoint = false;
};
// The first sentence of what the input gets wrong, else the source. Reads
// the secrets store.
Answered<CheckedSource> check_input(const qarn_core::settings::Settings& settings,
                                    const std::filesystem::path& data_dir, const AiSourceInput& input);

// The collections without a parent, in the library's order.
Answered<std::vector<AiCollection>> top_collections(const qarn_core::Db& db);
// What `get_ai_source` shows.
Answered<AiSource> ai_source_view(const qarn_core::Db& db, const qarn_core::settings::Settings& settings,
                                  const std::filesystem::path& data_dir);

// Saves a source under the settings lock: the profile, its key, the context
// size and the collections it serves. Once settings.json is written the new
// settings are in force, even when a later step fails; when that write
// fails, the key store is put back as it was. Blocking.
Answered<AiSource> save_ai_source(const state::AppState& state, const AiSourceInput& input);

// "get_ai_source" and "set_ai_source".
std::vector<Command> ai_source_commands();

}  // namespace corvane::commands::brain
