// The sync records as the front end reads them. nlohmann's ordered object
// keeps the keys in the order they are written here, which is the format.
#include <nlohmann/json.hpp>

#include "corvane/sync/sync_view.hpp"

namespace corvane::commands::sync {
namespace {

using Json = nlohmann::ordered_json;

template <class T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json as_json(const qarn_sync::Selection& selection) {
  return Json{{"voiceprints", selection.voiceprints},
              {"settings", selection.settings},
              {"history", selection.history},
              {"recordings", selection.recordings}};
}

Json as_json(const DeviceRow& row) {
  return Json{{"id", row.id}, {"name", row.name}, {"lastSeenMs", or_null(row.last_seen_ms)},
              {"thisDevice", row.this_device}};
}

Json as_json(const RecordingsView& view) {
  return Json{{"supported", view.supported},
              {"reason", or_null(view.reason)},
              {"mode", qarn_sync::as_str(view.mode)},
              {"pendingUp", view.pending_up},
              {"pendingDown", view.pending_down},
              {"bytesWaiting", view.bytes_waiting}};
}

Json as_json(const CloudView& view) {
  return Json{{"signedIn", view.signed_in}, {"deviceCount", view.device_count}, {"codeToShow", view.code_to_show}};
}

Json as_json(const FolderView& view) {
  Json reach = nullptr;
  if (view.reach) reach = Json{{"devices", view.reach->devices}, {"sinceMs", view.reach->since_ms}};
  return Json{{"path", view.path}, {"reach", std::move(reach)}};
}

Json as_json(const SyncOverview& overview) {
  Json devices = Json::array();
  for (const auto& row : overview.devices) devices.push_back(as_json(row));
  Json method = nullptr;
  if (overview.method) method = qarn_sync::method_text(*overview.method);
  Json this_device = nullptr;
  if (overview.this_device) this_device = Json{{"id", overview.this_device->id}, {"name", overview.this_device->name}};
  Json server = nullptr;
  if (overview.server) server = Json{{"url", overview.server->url}};
  Json folder = nullptr;
  if (overview.folder) folder = as_json(*overview.folder);
  return Json{{"method", std::move(method)},
              {"state", state_word(overview.state)},
              {"problem", or_null(overview.problem)},
              {"thisDevice", std::move(this_device)},
              {"devices", std::move(devices)},
              {"lastSyncedMs", or_null(overview.last_synced_ms)},
              {"pendingOut", overview.pending_out},
              {"selection", as_json(overview.selection)},
              {"recordings", as_json(overview.recordings)},
              {"cloud", as_json(overview.cloud)},
              {"server", std::move(server)},
              {"folder", std::move(folder)},
              {"canInvite", overview.can_invite},
              {"methods", Json::array({"self_hosted", "folder", "cloud"})},
              {"folderOff", or_null(overview.folder_off)}};
}

// Texts come from servers and files: bytes that are not UTF-8 are replaced
// rather than failing the answer.
std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string_view state_word(OverviewState state) {
  switch (state) {
    case OverviewState::off:
      return "off";
    case OverviewState::connecting:
      return "connecting";
    case OverviewState::waiting_for_key:
      return "waiting_for_key";
    case OverviewState::syncing:
      return "syncing";
    case OverviewState::up_to_date:
      return "up_to_date";
    case OverviewState::problem:
      return "problem";
  }
  return "problem";
}

std::string to_json(const SyncOverview& overview) { return dump(as_json(overview)); }

std::string to_json(const SyncView& view) {
  return dump(Json{{"configured", view.configured},
                   {"relayUrl", or_null(view.relay_url)},
                   {"deviceId", or_null(view.device_id)},
                   {"lastSyncAt", or_null(view.last_sync_at)},
                   {"pending", view.pending},
                   {"error", or_null(view.error)}});
}

std::string to_json(const AddedDevice& added) { return dump(Json{{"path", added.path}, {"code", added.code}}); }

std::string to_json(const FolderConnected& connected) {
  return dump(Json{{"overview", as_json(connected.overview)}, {"recoveryCode", or_null(connected.recovery_code)}});
}

std::string to_json(const CreatedInvite& invite) {
  return dump(Json{{"text", invite.text}, {"expiresMs", invite.expires_ms}});
}

}  // namespace corvane::commands::sync
