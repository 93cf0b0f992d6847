// The records the sync commands answer the web front end with: the sync
// overview the settings page draws, the short status of the running sync,
// and the answers of single commands. Built fresh for every answer and
// written once, as compact JSON with the keys in the order below and every
// optional value that is missing written as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_sync/config.hpp"
#include "qarn_sync/folder/relay.hpp"
#include "qarn_sync/selection.hpp"

namespace corvane::commands::sync {

// "off", "connecting", "waiting_for_key", "syncing", "up_to_date",
// "problem".
enum class OverviewState : std::uint8_t { off, connecting, waiting_for_key, syncing, up_to_date, problem };
std::string_view state_word(OverviewState state);

inline constexpr std::string_view kRecordingsNotHosted = "Recordings sync with your own server or a synced folder.";
inline constexpr std::string_view kServerNeedsUpdate =
    "Your sync server needs an update before it can sync recordings.";
inline constexpr std::string_view kRecordingsLater = "Recordings sync in a later version of Orvek.";
inline constexpr std::string_view kFolderOffRestricted = qarn_sync::folder::kRestricted;

struct ThisDevice {
  std::string id;
  std::string name;
};

struct DeviceRow {
  std::string id;
  std::string name;
  // Null when the server does not say, and for a row only this device knows.
  std::optional<std::int64_t> last_seen_ms;
  bool this_device = false;
};

struct RecordingsView {
  bool supported = true;
  // Set exactly when `supported` is false.
  std::optional<std::string> reason;
  qarn_sync::RecordingsMode mode = qarn_sync::RecordingsMode::Off;
  std::uint32_t pending_up = 0;
  std::uint32_t pending_down = 0;
  std::uint64_t bytes_waiting = 0;
};

struct CloudView {
  bool signed_in = false;
  std::uint32_t device_count = 0;
  bool code_to_show = false;
};

struct ServerView {
  std::string url;
};

struct FolderReach {
  // The other devices that have not taken this device's changes for longer
  // than the folder's grace period, in the transport's order.
  std::vector<std::string> devices;
  std::int64_t since_ms = 0;
};

struct FolderView {
  std::string path;
  std::optional<FolderReach> reach;
};

struct SyncOverview {
  std::optional<qarn_sync::SyncMethod> method;
  OverviewState state = OverviewState::off;
  std::optional<std::string> problem;
  std::optional<ThisDevice> this_device;
  std::vector<DeviceRow> devices;
  std::optional<std::int64_t> last_synced_ms;
  std::uint32_t pending_out = 0;
  qarn_sync::Selection selection;
  RecordingsView recordings;
  CloudView cloud;
  std::optional<ServerView> server;
  std::optional<FolderView> folder;
  bool can_invite = false;
  // `methods` is always "self_hosted", "folder", "cloud" and is not held.
  std::optional<std::string> folder_off;
};

// The short status of sync on this device.
struct SyncView {
  bool configured = false;
  std::optional<std::string> relay_url;
  std::optional<std::string> device_id;
  std::optional<std::int64_t> last_sync_at;
  std::uint32_t pending = 0;
  std::optional<std::string> error;
};

struct AddedDevice {
  std::string path;
  std::string code;
};

struct FolderConnected {
  SyncOverview overview;
  std::optional<std::string> recovery_code;
};

struct CreatedInvite {
  std::string text;
  std::int64_t expires_ms = 0;
};

// Compact JSON text of each record.
std::string to_json(const SyncOverview& overview);
std::string to_json(const SyncView& view);
std::string to_json(const AddedDevice& added);
std::string to_json(const FolderConnected& connected);
std::string to_json(const CreatedInvite& invite);

}  // namespace corvane::commands::sync
