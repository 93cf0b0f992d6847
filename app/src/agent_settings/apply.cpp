// Applying one checked setting change through the subsystem that owns it.
// Command bodies are coroutines that post their blocking steps to the pool;
// they are run to their end here on a private context driven by the calling
// thread (the change poller, or the thread of an answer), and only their
// sentence is kept.
#include "corvane/agent_settings/apply.hpp"

#include <nlohmann/json.hpp>

#include "corvane/commands/agent_profiles.hpp"
#include "corvane/commands/brain_folder_commands.hpp"
#include "corvane/commands/brain_templates.hpp"
#include "corvane/commands/meetings.hpp"
#include "corvane/commands/models.hpp"
#include "corvane/commands/settings.hpp"
#include "corvane/detect/commands.hpp"
#include "corvane/shell/backend_start.hpp"
#include "corvane/shell/state.hpp"
#include "corvane/sync/sync_membership.hpp"
#include "corvane/sync/sync_recordings.hpp"
#include "corvane/sync/sync_selection.hpp"
#include "qarn_core/repo/collections.hpp"
#include "qarn_core/runtime/runtime.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/text.hpp"
#include "qarn_sync/selection.hpp"

namespace corvane::agent_settings {
namespace {

namespace registry = qarn_mcp::settings_registry;
using nlohmann::json;
using State = std::shared_ptr<state::AppState>;
using Handle = std::shared_ptr<commands::sync::SyncHandle>;

template <class T>
qarn_core::Awaitable<qarn_core::Result<Answered<void>>> sentence_only(qarn_core::Awaitable<Answered<T>> op) {
  auto done = co_await std::move(op);
  Answered<void> out;
  if (!done) out = std::unexpected(std::move(done.error()));
  co_return qarn_core::Result<Answered<void>>(std::in_place, std::move(out));
}

// Runs a command body to its end on the calling thread.
template <class T>
Answered<void> run_to_end(qarn_core::Awaitable<Answered<T>> op) {
  auto wrapped = sentence_only(std::move(op));
  auto ran = qarn_core::block_on(std::move(wrapped));
  if (!ran) {
    qarn_log::error(kTarget, "a setting change did not run to its end: {}", ran.error().message());
    return std::unexpected(std::string(commands::kSomethingWentWrong));
  }
  return std::move(*ran);
}

Answered<void> patch_settings(App& app, const State& shared, const json& patch) {
  auto read = commands::settings::SettingsPatch::read(patch.dump());
  if (!read) return std::unexpected(std::string(commands::kNotUnderstood));
  return run_to_end(commands::settings::set_settings(app, shared, std::move(*read)));
}

Answered<qarn_core::repo::Collection> collection_named(const State& shared, const std::string& name) {
  auto found = qarn_core::repo::CollectionRepo(*shared->db).by_name(name);
  if (!found) return std::unexpected(db_err(found.error()));
  if (!*found) return std::unexpected(std::string(kCollectionGone));
  return std::move(**found);
}

// The assistant whose trimmed name equals the trimmed name asked for,
// ignoring ASCII case.
Answered<commands::agents::AgentProfileView> assistant_named(const State& shared, std::string_view name) {
  auto views = commands::agents::profiles_view(shared->settings(), shared->data_dir);
  for (auto& view : views)
    if (qarn_support::iequals_ascii(qarn_support::trim(view.name), qarn_support::trim(name))) return std::move(view);
  return std::unexpected(std::string(kAssistantGone));
}

Answered<void> save_assistant(App& app, const State& shared, commands::agents::AgentProfileView view) {
  return run_to_end(commands::agents::set_agent_profile(app, shared, std::move(view), std::nullopt));
}

bool runs_a_program(const commands::agents::EngineView& engine) {
  return std::holds_alternative<qarn_core::agent_profile::ClaudeCli>(engine) ||
         std::holds_alternative<qarn_core::agent_profile::CodexCli>(engine);
}

template <class T>
Answered<void> without_value(Answered<T> done) {
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

// The sync handle of this run; a run without one (the command harness
// without sync) cannot change sync.
Answered<Handle> sync_handle(App& app) {
  if (auto handle = app.states().get<commands::sync::SyncHandle>()) return handle;
  return std::unexpected(std::string(kSyncUnavailable));
}

// The current selection with one category changed.
Answered<qarn_sync::Selection> with_category(const commands::sync::SyncHandle& handle,
                                             const registry::SyncInclude& change) {
  auto selection = qarn_sync::selection::load(*handle.db());
  if (!selection) {
    qarn_log::warn(kTarget, "sync selection: {}", selection.error().message());
    return std::unexpected(commands::database_sentence(selection.error().into_core()));
  }
  if (change.what == "voiceprints") selection->voiceprints = change.on;
  else if (change.what == "settings") selection->settings = change.on;
  else if (change.what == "history") selection->history = change.on;
  else if (change.what == "recordings") selection->recordings = change.on;
  else return std::unexpected(std::string(kNoSuchSetting));
  return *selection;
}

std::optional<qarn_sync::RecordingsMode> recordings_mode_named(std::string_view name) {
  using qarn_sync::RecordingsMode;
  for (auto mode : {RecordingsMode::Off, RecordingsMode::OnDemand, RecordingsMode::Auto})
    if (qarn_sync::as_str(mode) == name) return mode;
  return std::nullopt;
}

// The brain folder command's name of a folder mode.
std::string_view folder_mode(registry::BrainFolderMode mode) {
  switch (mode) {
    case registry::BrainFolderMode::None: return "none";
    case registry::BrainFolderMode::Created: return "created";
    case registry::BrainFolderMode::Vault: return "vault";
  }
  return "none";
}

// Applies one kind of change; `Change` is a variant of these.
struct Applying {
  App& app;
  const State& shared;

  Answered<void> operator()(const registry::Appearance& c) const {
    return patch_settings(app, shared, {{"theme", c.theme}, {"themeVariant", c.variant ? json(*c.variant) : json()}});
  }
  Answered<void> operator()(const registry::Vocabulary& c) const {
    return patch_settings(app, shared, {{"lexicon", c.words}});
  }
  Answered<void> operator()(const registry::DefaultTemplate& c) const {
    return without_value(commands::brain::set_default_template_in(shared->data_dir, c.id));
  }
  Answered<void> operator()(const registry::CustomTemplate& c) const {
    return without_value(commands::brain::save_template_in(
        shared->data_dir, commands::brain::TemplateInput{.id = c.id, .name = c.name, .instructions = c.instructions}));
  }
  Answered<void> operator()(const registry::DefaultCollection& c) const {
    auto collection = collection_named(shared, c.name);
    if (!collection) return std::unexpected(std::move(collection.error()));
    return patch_settings(app, shared, {{"defaultCollection", collection->name}});
  }
  Answered<void> operator()(const registry::Model& c) const {
    return run_to_end(commands::models::models_choose(app, shared, c.task, c.id));
  }
  // The sync works block on the library and start or stop sync: the calling
  // thread is the change poller or an answer's own, never the run time's.
  Answered<void> operator()(const registry::SyncInclude& c) const {
    auto handle = sync_handle(app);
    if (!handle) return std::unexpected(std::move(handle.error()));
    auto selection = with_category(**handle, c);
    if (!selection) return std::unexpected(std::move(selection.error()));
    return commands::sync::set_selection(**handle, *selection);
  }
  Answered<void> operator()(const registry::RecordingsDownload& c) const {
    auto handle = sync_handle(app);
    if (!handle) return std::unexpected(std::move(handle.error()));
    const auto mode = recordings_mode_named(c.mode);
    if (!mode) return std::unexpected(std::string(kNoSuchSetting));
    return commands::sync::set_recordings_mode(**handle, *mode);
  }
  Answered<void> operator()(const registry::ConnectFolder& c) const {
    auto handle = sync_handle(app);
    if (!handle) return std::unexpected(std::move(handle.error()));
    // The new group's recovery code is not kept here: the sync page shows it.
    return without_value(commands::sync::connect_folder(**handle, c.folder, std::nullopt));
  }
  Answered<void> operator()(const registry::Disconnect&) const {
    auto handle = sync_handle(app);
    if (!handle) return std::unexpected(std::move(handle.error()));
    return commands::sync::disconnect(**handle);
  }
  Answered<void> operator()(const registry::AssistantWorkdir& c) const {
    auto view = assistant_named(shared, c.assistant);
    if (!view) return std::unexpected(std::move(view.error()));
    view->workdir = c.folder;
    return save_assistant(app, shared, std::move(*view));
  }
  Answered<void> operator()(const registry::AssistantModel& c) const {
    auto view = assistant_named(shared, c.assistant);
    if (!view) return std::unexpected(std::move(view.error()));
    view->model = c.model;
    return save_assistant(app, shared, std::move(*view));
  }
  Answered<void> operator()(const registry::AssistantEffort& c) const {
    auto view = assistant_named(shared, c.assistant);
    if (!view) return std::unexpected(std::move(view.error()));
    if (c.effort && !runs_a_program(view->engine)) return std::unexpected(std::string(kNoEffort));
    view->effort = c.effort;
    return save_assistant(app, shared, std::move(*view));
  }
  Answered<void> operator()(const registry::CollectionAssistant& c) const {
    auto collection = collection_named(shared, c.collection);
    if (!collection) return std::unexpected(std::move(collection.error()));
    std::optional<std::string> stored_name;
    if (c.assistant) {
      auto view = assistant_named(shared, *c.assistant);
      if (!view) return std::unexpected(std::move(view.error()));
      stored_name = std::move(view->name);
    }
    return run_to_end(commands::meetings::set_collection_agent(shared, collection->id, std::move(stored_name)));
  }
  Answered<void> operator()(const registry::BrainFolder& c) const {
    return without_value(commands::brain::set_folder(shared->data_dir, folder_mode(c.mode), c.folder));
  }
  Answered<void> operator()(const registry::RestrictedMode& c) const {
    return patch_settings(app, shared, {{"workPcMode", c.on}});
  }
  Answered<void> operator()(const registry::StartAtLogin& c) const {
    auto changed = detect::commands::set_detect_settings(app, json{{"startAtLogin", c.on}}.dump());
    if (!changed) return std::unexpected(std::move(changed.error()));
    return {};
  }
  Answered<void> operator()(const registry::AutoInstall& c) const {
    return patch_settings(app, shared, {{"autoUpdate", c.on}});
  }
  Answered<void> operator()(const registry::FeedFolder& c) const {
    return patch_settings(app, shared, {{"updateFeedDir", c.folder ? json(*c.folder) : json()}});
  }
};

}  // namespace

Answered<void> apply(App& app, const registry::Change& change) {
  auto shared = app.states().get<state::AppState>();
  if (!shared) return std::unexpected(backend_start::service_missing(app, kStillStarting));
  return std::visit(Applying{app, shared}, change);
}

std::optional<std::string_view> applied_note(const registry::Change& change) {
  if (std::holds_alternative<registry::ConnectFolder>(change)) return kSyncStartedNote;
  return std::nullopt;
}

}  // namespace corvane::agent_settings
