// Saving the AI source and the two commands that show and save it (see
// corvane/commands/ai_source.hpp).
#include <algorithm>
#include <mutex>

#include "corvane/commands/agent_profiles.hpp"
#include "corvane/bridge/blocking.hpp"
#include "corvane/commands/agents.hpp"
#include "corvane/commands/ai_source.hpp"
#include "corvane/commands/meetings.hpp"
#include "corvane/shell/state.hpp"
#include "qarn_agent/brain/settings.hpp"
#include "qarn_agent/brain/settings_changes.hpp"
#include "qarn_agent/brain/source.hpp"
#include "qarn_core/keys/secrets.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/text.hpp"

namespace corvane::commands::brain {
namespace {

namespace brain_settings = qarn_agent::brain::settings;
using qarn_core::settings::Settings;

// Removes a secret; one that is not there is no error.
qarn_core::SecretResult<> remove_secret(const std::filesystem::path& data_dir, const std::string& name) {
  auto removed = qarn_core::secrets::remove(data_dir, name);
  if (!removed) return std::unexpected(removed.error());
  return {};
}

// The key store as it was before a save changed one secret, so that a save
// whose settings file could not be written leaves the old profile with its
// own key.
class KeyRollback {
 public:
  // Reads the secret before it changes; a secret that cannot be read is
  // already lost to the old profile and is not put back.
  KeyRollback(std::filesystem::path data_dir, std::string name)
      : data_dir_(std::move(data_dir)), name_(std::move(name)) {
    if (auto stored = qarn_core::secrets::get(data_dir_, name_); stored) before_ = std::move(*stored);
  }

  void put_back() const {
    auto restored =
        before_ ? qarn_core::secrets::set(data_dir_, name_, before_->text()) : remove_secret(data_dir_, name_);
    if (!restored) qarn_log::error(kTarget, "api key store failed");
  }

 private:
  std::filesystem::path data_dir_;
  std::string name_;
  std::optional<qarn_core::Secret> before_;
};

// Stores the typed key, or removes the saved one when the endpoint changed
// without a new key; gives what undoes it, none when nothing changed.
Answered<std::optional<KeyRollback>> store_key(const std::filesystem::path& data_dir, const CheckedSource& checked,
                                               const std::string& key_name, const std::string& removal_name) {
  std::optional<KeyRollback> rollback;
  qarn_core::SecretResult<> stored;
  if (checked.key) {
    rollback.emplace(data_dir, key_name);
    stored = qarn_core::secrets::set(data_dir, key_name, checked.key->text());
  } else if (!checked.same_endpoint) {
    rollback.emplace(data_dir, removal_name);
    stored = remove_secret(data_dir, removal_name);
  }
  if (!stored) return std::unexpected(key_store_error(stored.error()));
  return rollback;
}

// Hands the collections to the built-in agent and gives the others back
// their former agents, keeping brain.json's memory of them in step.
Answered<void> move_collections(const state::AppState& state, const CollectionChanges& changes,
                                const std::optional<std::uint32_t>& context_tokens, const std::string& agent_name) {
  std::vector<brain_settings::HandedCollection> handed;
  for (const auto& c : changes.hand_over) handed.push_back({c.id, c.agent_name});
  if (auto saved = brain_settings::save_ai_source(state.data_dir, context_tokens, handed); !saved)
    return std::unexpected(brain_file_error(saved.error()));
  for (const auto& c : changes.hand_over)
    if (auto set = meetings::set_agent(*state.db, c.id, agent_name); !set) return set;
  if (changes.give_back.empty()) return {};

  auto remembered = [&] {
    auto lock = brain_settings::lock();
    return brain_settings::load_locked(state.data_dir);
  }();
  if (!remembered) return std::unexpected(brain_file_error(remembered.error()));
  std::vector<std::string> given_back;
  for (const auto& c : changes.give_back) {
    const auto found = remembered->previous_agents.find(c.id);
    const auto former = found != remembered->previous_agents.end() ? found->second : std::nullopt;
    if (auto set = meetings::set_agent(*state.db, c.id, former); !set) return set;
    given_back.push_back(c.id);
  }
  if (auto forgotten = brain_settings::forget_previous_agents(state.data_dir, given_back); !forgotten)
    return std::unexpected(brain_file_error(forgotten.error()));
  return {};
}

qarn_core::Awaitable<Reply> get_ai_source_command(Call call) {
  auto shared = call.state<state::AppState>();
  if (!shared) co_return std::unexpected(std::move(shared.error()));
  auto work = [state = std::move(*shared)]() -> Reply {
    auto view = ai_source_view(*state->db, state->settings(), state->data_dir);
    if (!view) return std::unexpected(std::move(view.error()));
    return to_json(*view);
  };
  co_return co_await blocking(std::move(work));
}

qarn_core::Awaitable<Reply> set_ai_source_command(Call call) {
  auto shared = call.state<state::AppState>();
  if (!shared) co_return std::unexpected(std::move(shared.error()));
  auto input = call.record_arg<AiSourceInput>("source");
  if (!input) co_return std::unexpected(std::move(input.error()));
  auto work = [state = std::move(*shared), input = std::move(*input)]() -> Reply {
    auto view = save_ai_source(*state, input);
    if (!view) return std::unexpected(std::move(view.error()));
    return to_json(*view);
  };
  auto reply = co_await blocking(std::move(work));
  // Jobs waiting for the built-in agent are looked at with the new source.
  if (reply) agents::poke(call.app());
  co_return reply;
}

}  // namespace

Answered<AiSource> save_ai_source(const state::AppState& state, const AiSourceInput& input) {
  std::lock_guard lock(state.settings_cell->mutex);
  const Settings& current = state.settings_cell->value;
  auto checked = check_input(current, state.data_dir, input);
  if (!checked) return std::unexpected(std::move(checked.error()));
  auto collections = top_collections(*state.db);
  if (!collections) return std::unexpected(std::move(collections.error()));
  for (const auto& id : input.collection_ids) {
    const bool listed = std::ranges::any_of(*collections, [&](const AiCollection& c) { return c.id == id; });
    if (!listed) return std::unexpected(std::string(meetings::kCollectionGone));
  }
  const std::string agent_name(qarn_support::trim(checked->profile.name));

  Settings changed = current;
  const auto* old_builtin = qarn_agent::brain::source::builtin_profile(current);
  const auto removal_name =
      qarn_core::secrets::api_key_name(old_builtin != nullptr ? old_builtin->name : kBuiltinProfileName);
  if (auto upserted = agents::upsert_profile(changed, checked->profile); !upserted)
    return std::unexpected(std::move(upserted.error()));
  const auto* new_builtin = qarn_agent::brain::source::builtin_profile(changed);
  const auto key_name = qarn_core::secrets::api_key_name(new_builtin != nullptr ? new_builtin->name : agent_name);
  auto rollback = store_key(state.data_dir, *checked, key_name, removal_name);
  if (!rollback) return std::unexpected(std::move(rollback.error()));
  if (auto saved = changed.save(state.settings_path); !saved) {
    qarn_log::error(kTarget, "cannot save {}: {}", state.settings_path.string(), saved.error().message());
    if (*rollback) (*rollback)->put_back();
    return std::unexpected(std::string(agents::kSettingsNotSaved));
  }
  // From here the file holds the new source, so the app uses it too, even
  // when a step below fails.
  state.settings_cell->value = changed;

  const auto changes = collection_changes(*collections, input.collection_ids);
  if (auto moved = move_collections(state, changes, checked->context_tokens, agent_name); !moved)
    return std::unexpected(std::move(moved.error()));
  return ai_source_view(*state.db, changed, state.data_dir);
}

std::vector<Command> ai_source_commands() {
  return {
      {.name = "get_ai_source", .mode = commands::Mode::Async, .async = get_ai_source_command},
      {.name = "set_ai_source", .mode = commands::Mode::Async, .async = set_ai_source_command},
  };
}

}  // namespace corvane::commands::brain
