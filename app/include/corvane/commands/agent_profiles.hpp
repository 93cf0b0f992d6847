// The assistant profiles ("agents") hand-off jobs run on, as the page lists
// and edits them, and the rules every caller applies when it saves or looks
// one up. Profiles live in the settings' `agents` list; an API profile's key
// never enters `settings.json` but lives in the secrets store under the
// name `qarn_core::secrets::api_key_name` makes from the profile name.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/bridge/bridge.hpp"
#include "corvane/bridge/helpers.hpp"
#include "corvane/shell/app.hpp"
#include "qarn_core/settings/agent_profile.hpp"
#include "qarn_core/settings/settings.hpp"
#include "qarn_support/result.hpp"

namespace corvane::state {
struct AppState;
}

namespace corvane::commands::agents {

inline constexpr std::string_view kNoSuchAgent = "There is no agent with that name. Save it first.";
inline constexpr std::string_view kOnlyApiUsesKey = "Only an API agent uses a key.";
inline constexpr std::string_view kSettingsNotSaved = "The settings could not be saved.";
inline constexpr std::string_view kNameSharesKey =
    "Another agent has this name with different letter case, so the two would share one API key. Choose another "
    "name.";

// The engine as the page sends and reads it: an object tagged by "kind"
// ("claude_cli", "codex_cli", "api" with "provider" and "baseUrl", "local"
// with "baseUrl"); its values are the stored engine's, one to one.
using EngineView = qarn_core::agent_profile::AgentEngine;

// One profile as the page sees it, with camel-case keys in this order.
struct AgentProfileView {
  std::string name;
  EngineView engine;
  std::string workdir;  // empty when none is set
  std::optional<std::string> model;
  std::optional<std::string> cli_path;
  std::vector<std::string> extra_args;
  std::optional<std::string> effort;
  bool has_api_key = false;  // written only; ignored on reading

  static AgentProfileView of(const qarn_core::agent_profile::AgentProfile& profile, bool has_api_key);
  // Reads the page's object: "name" and "engine" required, "workdir" and
  // "extraArgs" not null when given; unknown keys and "hasApiKey" ignored.
  static qarn_support::Result<AgentProfileView, std::string> read(std::string_view json_text);

  // The profile to store: texts trimmed, blanks as none, and an effort kept
  // only for an agent program and only as a plain word, lower-cased.
  qarn_core::agent_profile::AgentProfile into_profile() &&;

  friend bool operator==(const AgentProfileView&, const AgentProfileView&) = default;
};

std::string to_json(const std::vector<AgentProfileView>& views);

// Checks the profile and puts it in place of the one with the same name
// (trimmed, ASCII case ignored) or at the end; the sentence of the first
// failed check leaves the settings unchanged.
Answered<void> upsert_profile(qarn_core::settings::Settings& settings, qarn_core::agent_profile::AgentProfile profile);

// A copy of the profile with that name (trimmed, ASCII case ignored).
Answered<qarn_core::agent_profile::AgentProfile> find_profile(const qarn_core::settings::Settings& settings,
                                                              std::string_view name);

// The views of the settings' profiles in order, each saying whether a key is
// stored for it (a key that cannot be read counts as none).
std::vector<AgentProfileView> profiles_view(const qarn_core::settings::Settings& settings,
                                            const std::filesystem::path& data_dir);

// Saves one profile and, when `api_key` is given, its key (blank removes
// it): the key first, then `settings.json`, then the settings in force, all
// under the settings lock. Gives every profile's view afterwards. Blocking:
// the command runs it on the blocking pool.
Answered<std::vector<AgentProfileView>> save_agent_profile(const state::AppState& state, AgentProfileView view,
                                                           std::optional<std::string> api_key);

// The body of "set_agent_profile": `save_agent_profile` on the blocking pool,
// then the executor woken.
qarn_core::Awaitable<Answered<std::vector<AgentProfileView>>> set_agent_profile(
    App& app, std::shared_ptr<state::AppState> state, AgentProfileView view, std::optional<std::string> api_key);

// The body of "get_agent_profiles".
std::vector<AgentProfileView> get_agent_profiles(const state::AppState& state);

// "get_agent_profiles" and "set_agent_profile".
std::vector<Command> profile_commands();

}  // namespace corvane::commands::agents
