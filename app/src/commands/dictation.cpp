// The thirteen dictation commands of the page: settings, permissions, the history, the controller's toggle and
// cancel, the state, the shortcut pause and the shortcut check.
#include "corvane/commands/dictation.hpp"

#include <fmt/format.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "corvane/dictation/settings_view.hpp"
#include "corvane/dictation/shortcut.hpp"
#include "corvane/dictation/start.hpp"
#include "corvane/shell/state.hpp"
#include "qarn_dictation/deliver.hpp"
#include "qarn_dictation/permission.hpp"
#include "qarn_support/text.hpp"

namespace corvane::commands::dictation {
namespace {

namespace dict = corvane::dictation;
namespace permission = qarn_dictation::permission;
using Msg = corvane::dictation::controller::Msg;
using qarn_core::repo::DictationRepo;

// Made once in this run: a second unanswered request opens Settings.
std::atomic<bool> g_accessibility_asked{false};

qarn_support::Result<std::shared_ptr<dict::Shared>, std::string> shared_of(const Call& call) {
  auto handle = call.state<dict::Dictation>();
  if (!handle) return std::unexpected(std::move(handle.error()));
  auto real = std::dynamic_pointer_cast<dict::DictationHandle>(*handle);
  if (!real) return std::unexpected(std::string(kSomethingWentWrong));
  return real->shared();
}

qarn_support::Result<std::shared_ptr<qarn_core::Db>, std::string> db_of(const Call& call) {
  auto state = call.state<state::AppState>();
  if (!state) return std::unexpected(std::move(state.error()));
  return (*state)->db;
}

qarn_support::Result<permission::Kind, std::string> kind_of(const Call& call) {
  auto text = call.string_arg("kind");
  if (!text) return std::unexpected(std::move(text.error()));
  auto kind = permission::kind_from_text(*text);
  if (!kind) return std::unexpected(fmt::format(fmt::runtime(kUnknownPermission), *text));
  return *kind;
}

Reply view_of(const std::shared_ptr<dict::Shared>& shared) { return dict::to_json(dict::view(*shared)); }

Reply send(Call& call, Msg msg) {
  auto shared = shared_of(call);
  if (!shared) return std::unexpected(std::move(shared.error()));
  (*shared)->send(std::move(msg));
  return json_null();
}

Reply set_dictation_settings(Call& call) {
  auto shared = shared_of(call);
  if (!shared) return std::unexpected(std::move(shared.error()));
  auto patch = call.record_arg<dict::DictationPatch>("patch");
  if (!patch) return std::unexpected(std::move(patch.error()));
  auto applied = dict::apply_patch(*shared, *patch);
  if (!applied) return std::unexpected(std::move(applied.error()));
  return dict::to_json(*applied);
}

Reply get_dictation_settings(Call& call) {
  auto shared = shared_of(call);
  if (!shared) return std::unexpected(std::move(shared.error()));
  return view_of(*shared);
}

Reply open_dictation_permission_settings(Call& call) {
  auto kind = kind_of(call);
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (auto opened = permission::open_settings(*kind); !opened) return std::unexpected(std::move(opened.error()));
  return json_null();
}

Reply request_dictation_permission(Call& call) {
  auto shared = shared_of(call);
  if (!shared) return std::unexpected(std::move(shared.error()));
  auto kind = kind_of(call);
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind == permission::Kind::Microphone) {
    permission::request_microphone();
    return view_of(*shared);
  }
  const bool asked_before = g_accessibility_asked.exchange(true);
  if (!permission::request_accessibility() && asked_before) {
    if (auto opened = permission::open_settings(permission::Kind::Accessibility); !opened)
      return std::unexpected(std::move(opened.error()));
  }
  return view_of(*shared);
}

Reply clear_dictations(Call& call) {
  auto db = db_of(call);
  if (!db) return std::unexpected(std::move(db.error()));
  auto cleared = DictationRepo(**db).clear();
  if (!cleared) return std::unexpected(cleared.error().message());
  return std::to_string(*cleared);
}

Reply delete_dictation(Call& call) {
  auto db = db_of(call);
  if (!db) return std::unexpected(std::move(db.error()));
  auto id = call.string_arg("id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto deleted = DictationRepo(**db).delete_(*id);
  if (!deleted) return std::unexpected(deleted.error().message());
  return std::string(*deleted ? "true" : "false");
}

Reply copy_dictation(Call& call) {
  auto db = db_of(call);
  if (!db) return std::unexpected(std::move(db.error()));
  auto id = call.string_arg("id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto row = DictationRepo(**db).get(*id);
  if (!row) return std::unexpected(row.error().message());
  if (!*row) return std::unexpected(std::string(kGone));
  auto desktop = call.state<qarn_dictation::deliver::Desktop>();
  if (!desktop) return std::unexpected(std::move(desktop.error()));
  if (auto copied = qarn_dictation::deliver::copy_text(**desktop, (*row)->text); !copied)
    return std::unexpected(std::move(copied.error()));
  return json_null();
}

Reply list_dictations(Call& call) {
  auto db = db_of(call);
  if (!db) return std::unexpected(std::move(db.error()));
  auto query = call.optional_string_arg("query");
  if (!query) return std::unexpected(std::move(query.error()));
  auto limit = call.optional_int_arg("limit");
  if (!limit) return std::unexpected(std::move(limit.error()));
  if (*limit && **limit < 0) return std::unexpected(std::string("list_dictations: `limit` must not be negative"));
  std::optional<std::string> search;
  if (*query && !qarn_support::trim(**query).empty()) search = **query;
  const std::size_t rows = *limit ? std::min(static_cast<std::size_t>(**limit), kMostRows) : kDefaultRows;
  auto listed = DictationRepo(**db).list(search, rows);
  if (!listed) return std::unexpected(listed.error().message());
  return to_json(*listed);
}

Reply dictation_status(Call& call) {
  auto shared = shared_of(call);
  if (!shared) return std::unexpected(std::move(shared.error()));
  return dict::to_json((*shared)->last_state());
}

Reply pause_dictation_shortcut(Call& call) {
  auto shared = shared_of(call);
  if (!shared) return std::unexpected(std::move(shared.error()));
  auto paused = call.bool_arg("paused");
  if (!paused) return std::unexpected(std::move(paused.error()));
  if (*paused) dict::pause(*shared);
  else dict::resume(*shared);
  return json_null();
}

Reply check_dictation_shortcut(Call& call) {
  auto shared = shared_of(call);
  if (!shared) return std::unexpected(std::move(shared.error()));
  auto text = call.string_arg("shortcut");
  if (!text) return std::unexpected(std::move(text.error()));
  return dict::to_json(dict::check_shortcut(**shared, *text));
}

}  // namespace

std::string to_json(const std::vector<qarn_core::repo::Dictation>& rows) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& row : rows) {
    nlohmann::ordered_json item;
    item["id"] = row.id;
    item["createdAt"] = row.created_at;
    item["text"] = row.text;
    item["app"] = row.app ? nlohmann::ordered_json(*row.app) : nlohmann::ordered_json(nullptr);
    item["output"] = row.output;
    item["audioMs"] = row.audio_ms;
    item["latencyMs"] = row.latency_ms;
    item["duringMeeting"] = row.meeting_id.has_value();
    out.push_back(std::move(item));
  }
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::vector<Command> commands() {
  auto immediate = [](std::string_view name, ImmediateBody body) {
    return Command{.name = name, .mode = Mode::Immediate, .immediate = std::move(body)};
  };
  return {
      immediate("set_dictation_settings", set_dictation_settings),
      immediate("get_dictation_settings", get_dictation_settings),
      immediate("open_dictation_permission_settings", open_dictation_permission_settings),
      immediate("request_dictation_permission", request_dictation_permission),
      immediate("clear_dictations", clear_dictations),
      immediate("delete_dictation", delete_dictation),
      immediate("copy_dictation", copy_dictation),
      immediate("list_dictations", list_dictations),
      immediate("cancel_dictation", [](Call& call) { return send(call, Msg{Msg::Cancel{}}); }),
      immediate("toggle_dictation", [](Call& call) { return send(call, Msg{Msg::Toggle{}}); }),
      immediate("dictation_status", dictation_status),
      immediate("pause_dictation_shortcut", pause_dictation_shortcut),
      immediate("check_dictation_shortcut", check_dictation_shortcut),
  };
}

}  // namespace corvane::commands::dictation
