// The sync overview the settings page draws, built afresh for every answer
// from the library, the sync handle and, within their limits, the server,
// the account and the sync folder. It never fails: a part that cannot
// deliver in time is replaced by its fallback. Most sync commands end by
// answering it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane/shell/app.hpp"
#include "corvane/sync/sync_handle.hpp"
#include "corvane/sync/sync_view.hpp"

namespace corvane::commands::sync {

inline constexpr std::string_view kThisDeviceName = "This device";

// What the library says about sync on this device.
struct LocalFacts {
  std::optional<std::string> device_name;
  // The device id a hosted connect waits as for its key.
  std::optional<std::string> waiting_device;
  qarn_sync::Selection selection;
  // A recovery code waits to be shown once.
  bool code_to_show = false;
  qarn_sync::RecordingsMode recordings_mode = qarn_sync::RecordingsMode::Off;
  // None when nothing is saved.
  std::optional<qarn_sync::SyncMethod> method;
};

// The facts, or the sentence of the first read that must not fail (device
// name, selection, recordings mode); the waiting device, the code to show
// and the method count as none or false when they cannot be read. Blocking.
SaidOr<LocalFacts> local_facts(const qarn_core::Db& db);

// Which other devices have not taken this device's changes from the sync
// folder for long; none without a group id or when the folder cannot be
// read. Opens the folder read-only for this device's own entry. Blocking.
std::optional<FolderReach> folder_reach_of(qarn_sync::SyncConfig config);

// What runs, as the overview shows it.
struct RunningFacts {
  qarn_sync::SyncMethod method = qarn_sync::SyncMethod::self_hosted;
  // The server address, or the sync folder.
  std::string address;
  std::string device_id;
};

// The recordings transfer: what waits, and what the worker is stuck on.
struct BlobFacts {
  std::uint32_t uploads = 0;
  std::uint32_t downloads = 0;
  std::uint64_t bytes = 0;
  std::optional<std::string> problem;
};

struct KeyWaitFacts {
  std::optional<std::string> note;
  bool lasting = false;
};

// Everything the overview is made of, gathered by `overview`.
struct OverviewFacts {
  bool signed_in = false;
  LocalFacts local;
  // Set when the local facts could not be read (`local` then holds the
  // defaults).
  std::optional<std::string> local_error;
  SyncView status;
  std::optional<RunningFacts> running;
  BlobFacts blobs;
  // The handle's recorded problem.
  std::optional<std::string> handle_problem;
  std::optional<ProbeCache> probe;
  std::optional<qarn_sync::Capabilities> capabilities;
  std::vector<qarn_sync::DeviceInfo> devices;
  std::optional<FolderReach> reach;
  // Set while a hosted connect waits for its key.
  std::optional<KeyWaitFacts> key_wait;
  bool restricted = false;
};

// The rules that turn the gathered facts into the record: the method in
// force, the state word, the problem sentence, the device rows and what the
// page may offer.
SyncOverview overview_of(const OverviewFacts& facts);

// Whether the user is signed in to the account; not signed in when the
// program has no account handle or reading its view fails.
qarn_core::Awaitable<bool> account_facts(App& app);
// The overview of sync on this device.
qarn_core::Awaitable<SyncOverview> overview(std::shared_ptr<SyncHandle> handle, bool signed_in);
// `account_facts`, then `overview`, written as the command's answer.
qarn_core::Awaitable<std::string> overview_json(App& app, std::shared_ptr<SyncHandle> handle);

}  // namespace corvane::commands::sync
