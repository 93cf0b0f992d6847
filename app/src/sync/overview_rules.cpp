// The rules that turn what the overview gathered into the record the page
// draws: which method is in force, one state word, one problem sentence,
// this device and the group's rows, and what recordings can do.
#include <utility>

#include "corvane/sync/sync_overview.hpp"
#include "corvane/sync/sync_recordings.hpp"
#include "corvane/sync/sync_setup.hpp"

namespace corvane::commands::sync {
namespace {

using qarn_sync::SyncMethod;

// A waiting hosted connect speaks for this device only while nothing else
// is set up.
std::optional<std::string> counted_waiting_device(const OverviewFacts& facts) {
  if (facts.running || facts.local.method) return std::nullopt;
  return facts.local.waiting_device;
}

std::optional<SyncMethod> method_shown(const OverviewFacts& facts, bool waiting) {
  if (facts.running) return facts.running->method;
  if (facts.local.method) return facts.local.method;
  if (waiting) return SyncMethod::cloud;
  return std::nullopt;
}

std::string this_device_name(const OverviewFacts& facts, const std::optional<std::string>& id) {
  if (facts.local.device_name) return *facts.local.device_name;
  if (id) {
    for (const auto& device : facts.devices)
      if (device.device_id == *id && !device.name.empty()) return device.name;
  }
  return std::string(kThisDeviceName);
}

std::vector<DeviceRow> overview_rows(const OverviewFacts& facts, const std::optional<ThisDevice>& self) {
  std::vector<DeviceRow> rows;
  bool self_listed = false;
  for (const auto& device : facts.devices) {
    const bool mine = self && device.device_id == self->id;
    self_listed = self_listed || mine;
    rows.push_back(DeviceRow{.id = device.device_id,
                             .name = mine ? self->name : device.name,
                             .last_seen_ms = device.last_seen_ms,
                             .this_device = mine});
  }
  if (self && !self_listed)
    rows.insert(rows.begin(), DeviceRow{.id = self->id, .name = self->name, .last_seen_ms = {}, .this_device = true});
  return rows;
}

std::optional<std::string> overview_problem(const OverviewFacts& facts, bool waiting) {
  if (facts.local_error) return facts.local_error;
  if (waiting) return facts.key_wait ? facts.key_wait->note : std::nullopt;
  if (facts.handle_problem) return facts.handle_problem;
  return facts.status.error;
}

OverviewState overview_state(const OverviewFacts& facts, bool has_method, bool waiting,
                       std::optional<std::string>& problem) {
  if (!has_method) return OverviewState::off;
  if (waiting) {
    if (!facts.key_wait || !facts.key_wait->lasting) return OverviewState::waiting_for_key;
    if (!problem) problem = std::string(kNotSetUpYet);
    return OverviewState::problem;
  }
  if (problem) return OverviewState::problem;
  if (!facts.running) {
    problem = std::string(kNotSetUpYet);
    return OverviewState::problem;
  }
  if (!facts.status.last_sync_at || facts.status.pending > 0 || facts.reach) return OverviewState::syncing;
  return OverviewState::up_to_date;
}

// Recordings move through one's own server or a sync folder, when it can
// store them (or nothing says it cannot).
void judge_recordings(RecordingsView& view, std::optional<SyncMethod> method,
                      const std::optional<qarn_sync::Capabilities>& capabilities) {
  const auto reason = method ? recordings_refusal(*method, capabilities) : std::nullopt;
  view.supported = !reason;
  if (reason) view.reason = std::string(*reason);
}

}  // namespace

SyncOverview overview_of(const OverviewFacts& facts) {
  SyncOverview out;
  const auto waiting_device = counted_waiting_device(facts);
  const bool waiting = waiting_device.has_value();
  out.method = method_shown(facts, waiting);

  std::optional<std::string> id;
  if (facts.running) id = facts.running->device_id;
  else if (waiting) id = waiting_device;
  if (id) out.this_device = ThisDevice{.id = *id, .name = this_device_name(facts, id)};
  out.devices = overview_rows(facts, out.this_device);

  out.problem = overview_problem(facts, waiting);
  out.state = overview_state(facts, out.method.has_value(), waiting, out.problem);

  out.selection = facts.local.selection;
  out.recordings.mode = facts.local.recordings_mode;
  out.recordings.pending_up = facts.blobs.uploads;
  out.recordings.pending_down = facts.blobs.downloads;
  out.recordings.bytes_waiting = facts.blobs.bytes;
  judge_recordings(out.recordings, out.method, facts.capabilities);
  // A stuck transfer is worth a sentence, but not a change of state.
  if (!out.problem && facts.local.selection.recordings && out.recordings.supported) out.problem = facts.blobs.problem;

  out.last_synced_ms = facts.status.last_sync_at;
  out.pending_out = facts.status.pending;
  out.cloud = CloudView{.signed_in = facts.signed_in,
                        .device_count = facts.probe ? facts.probe->devices : 0,
                        .code_to_show = out.method == SyncMethod::cloud && facts.local.code_to_show};
  if (out.method == SyncMethod::self_hosted && facts.running) out.server = ServerView{.url = facts.running->address};
  if (out.method == SyncMethod::folder && facts.running)
    out.folder = FolderView{.path = facts.running->address, .reach = facts.reach};
  out.can_invite = out.method == SyncMethod::self_hosted && facts.capabilities && facts.capabilities->invites;
  if (facts.restricted) out.folder_off = std::string(kFolderOffRestricted);
  return out;
}

}  // namespace corvane::commands::sync
