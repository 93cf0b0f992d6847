// The agent profile commands and rules (see corvane/commands/agent_profiles.hpp).
#include "corvane/commands/agent_profiles.hpp"

#include <algorithm>
#include <mutex>

#include "corvane/bridge/blocking.hpp"
#include "corvane/commands/agents.hpp"
#include "corvane/shell/state.hpp"
#include "qarn_agent/profile.hpp"
#include "qarn_core/keys/secrets.hpp"
#include "qarn_core/text/unicode.hpp"
#include "qarn_support/utf8.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/text.hpp"

namespace corvane::commands::agents {
namespace {

namespace profiles = qarn_core::agent_profile;
using qarn_core::settings::Settings;

constexpr std::size_t kMaxNameChars = 60;

// The same profile name: trimmed, the same length and equal but for ASCII
// letter case.
bool same_name(std::string_view a, std::string_view b) {
  const auto left = qarn_support::trim(a);
  const auto right = qarn_support::trim(b);
  return left.size() == right.size() && qarn_support::iequals_ascii(left, right);
}

// The first rule the profile breaks, as the user's sentence.
std::optional<std::string> profile_problem(const profiles::AgentProfile& profile) {
  const auto name = qarn_support::trim(profile.name);
  if (name.empty()) return "An agent needs a name.";
  if (qarn_core::char_count(name) > kMaxNameChars || qarn_support::holds_control(name))
    return "That agent name is not usable.";
  if (profile.model) {
    if (qarn_agent::profile::is_zever(*profile.model))
      return qarn_agent::profile::zever_message(profile.name, *profile.model);
    const auto model = qarn_support::trim(*profile.model);
    if (!model.empty() && qarn_agent::profile::is_cli_engine(profile.engine)) {
      if (auto problem = profiles::model_id_problem(model)) return std::string(*problem);
    }
  }
  if (auto effort = profile.effort_level(); effort && !profiles::is_plain_effort(*effort))
    return "An effort level is 1 to 32 lowercase letters, digits, underscores or dashes, and starts with a letter "
           "or digit.";
  if (!profile.workdir.empty() && !profile.workdir.is_absolute()) return "The working folder must be a full path.";
  return std::nullopt;
}

bool has_stored_key(const std::filesystem::path& data_dir, std::string_view profile_name) {
  // A key that cannot be read shows as none; the secret is wiped as it goes.
  auto secret = qarn_core::secrets::get(data_dir, qarn_core::secrets::api_key_name(profile_name));
  return secret && secret->has_value();
}

Reply get_agent_profiles_now(Call& call) {
  auto shared = call.state<state::AppState>();
  if (!shared) return std::unexpected(std::move(shared.error()));
  return to_json(get_agent_profiles(**shared));
}

// The page's "profile" record.
struct ProfileArg {
  AgentProfileView view;
  static qarn_support::Result<ProfileArg, std::string> read(std::string_view json_text) {
    auto view = AgentProfileView::read(json_text);
    if (!view) return std::unexpected(std::move(view.error()));
    return ProfileArg{std::move(*view)};
  }
};

qarn_core::Awaitable<Reply> set_agent_profile_command(Call call) {
  auto shared = call.state<state::AppState>();
  if (!shared) co_return std::unexpected(std::move(shared.error()));
  auto profile = call.record_arg<ProfileArg>("profile");
  if (!profile) co_return std::unexpected(std::move(profile.error()));
  auto api_key = call.optional_string_arg("apiKey");
  if (!api_key) co_return std::unexpected(std::move(api_key.error()));
  auto saving = set_agent_profile(call.app(), std::move(*shared), std::move(profile->view), std::move(*api_key));
  auto views = co_await std::move(saving);
  if (!views) co_return std::unexpected(std::move(views.error()));
  co_return to_json(*views);
}

}  // namespace

Answered<void> upsert_profile(Settings& settings, profiles::AgentProfile profile) {
  if (auto problem = profile_problem(profile)) return std::unexpected(std::move(*problem));
  const auto same = std::ranges::find_if(settings.agents, [&](const auto& p) { return same_name(p.name, profile.name); });
  // Names that differ only in non-ASCII letter case would share one key, so
  // one profile's key would reach another's provider.
  const auto key_name = qarn_core::secrets::api_key_name(qarn_support::trim(profile.name));
  for (auto it = settings.agents.begin(); it != settings.agents.end(); ++it)
    if (it != same && qarn_core::secrets::api_key_name(qarn_support::trim(it->name)) == key_name)
      return std::unexpected(std::string(kNameSharesKey));
  if (same != settings.agents.end()) {
    *same = std::move(profile);
  } else {
    settings.agents.push_back(std::move(profile));
  }
  return {};
}

Answered<profiles::AgentProfile> find_profile(const Settings& settings, std::string_view name) {
  const auto found = std::ranges::find_if(settings.agents, [&](const auto& p) { return same_name(p.name, name); });
  if (found == settings.agents.end()) return std::unexpected(std::string(kNoSuchAgent));
  return *found;
}

std::vector<AgentProfileView> profiles_view(const Settings& settings, const std::filesystem::path& data_dir) {
  std::vector<AgentProfileView> views;
  views.reserve(settings.agents.size());
  for (const auto& profile : settings.agents)
    views.push_back(AgentProfileView::of(profile, has_stored_key(data_dir, profile.name)));
  return views;
}

Answered<std::vector<AgentProfileView>> save_agent_profile(const state::AppState& state, AgentProfileView view,
                                                           std::optional<std::string> api_key) {
  auto profile = std::move(view).into_profile();
  const bool api = std::holds_alternative<profiles::Api>(profile.engine);
  if (api_key && !api) return std::unexpected(std::string(kOnlyApiUsesKey));

  std::lock_guard lock(state.settings_cell->mutex);
  Settings changed = state.settings_cell->value;
  const auto secret_name = qarn_core::secrets::api_key_name(profile.name);
  if (auto upserted = upsert_profile(changed, std::move(profile)); !upserted) return std::unexpected(upserted.error());

  if (api_key) {
    // A blank key removes the stored one; removing none is no error.
    const auto key = qarn_support::trim(*api_key);
    std::optional<qarn_core::SecretError> failed;
    if (key.empty()) {
      if (auto removed = qarn_core::secrets::remove(state.data_dir, secret_name); !removed) failed = removed.error();
    } else if (auto stored = qarn_core::secrets::set(state.data_dir, secret_name, key); !stored) {
      failed = stored.error();
    }
    if (failed) {
      qarn_log::error(kTarget, "api key store failed");
      return std::unexpected(failed->message());
    }
  }
  if (auto saved = changed.save(state.settings_path); !saved) {
    qarn_log::error(kTarget, "cannot save {}: {}", state.settings_path.string(), saved.error().message());
    return std::unexpected(std::string(kSettingsNotSaved));
  }
  state.settings_cell->value = changed;
  return profiles_view(changed, state.data_dir);
}

qarn_core::Awaitable<Answered<std::vector<AgentProfileView>>> set_agent_profile(
    App& app, std::shared_ptr<state::AppState> state, AgentProfileView view, std::optional<std::string> api_key) {
  auto work = [state = std::move(state), view = std::move(view), api_key = std::move(api_key)]() mutable {
    return save_agent_profile(*state, std::move(view), std::move(api_key));
  };
  auto views = co_await blocking(std::move(work));
  if (views) poke(app);
  co_return views;
}

std::vector<AgentProfileView> get_agent_profiles(const state::AppState& state) {
  return profiles_view(state.settings(), state.data_dir);
}

std::vector<Command> profile_commands() {
  return {
      {.name = "get_agent_profiles", .mode = Mode::Immediate, .immediate = get_agent_profiles_now},
      {.name = "set_agent_profile", .mode = Mode::Async, .async = set_agent_profile_command},
  };
}

}  // namespace corvane::commands::agents
