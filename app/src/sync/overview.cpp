// The sync overview: gathers the library's facts, the handle's, and within
// their limits the server's, the account's and the sync folder's, then
// hands them to the rules (overview_rules.cpp). Nothing here fails: each
// part that cannot deliver has its fallback. The command `sync_overview`.
#include <algorithm>
#include <limits>

#include "corvane/bridge/blocking.hpp"
#include "corvane/sync/sync_connectors.hpp"
#include "corvane/sync/sync_overview.hpp"
#include "qarn_support/race_operators.hpp"
#include "qarn_sync/blob_worker.hpp"
#include "qarn_sync/blobs.hpp"
#include "qarn_sync/client.hpp"
#include "sync/control_parts.hpp"

namespace corvane::commands::sync {
namespace {

using namespace qarn_support::race_operators;
using qarn_sync::SyncMethod;

constexpr std::chrono::seconds kCapabilitiesWait{5};

std::uint32_t transfers_count(std::int64_t count) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(count, 0, std::numeric_limits<std::uint32_t>::max()));
}

// The worker's view while it runs (with what it is stuck on), else the
// library's counts; any failure is zero counts.
BlobFacts blob_facts_of(const std::shared_ptr<qarn_sync::blob_worker::BlobWorker>& worker, const qarn_core::Db& db) {
  qarn_sync::blobs::BlobCounts counts;
  BlobFacts out;
  if (worker) {
    auto status = worker->status();
    if (!status) return out;
    counts = status->counts;
    out.problem = std::move(status->problem);
  } else {
    auto read = qarn_sync::blobs::counts(db);
    if (!read) return out;
    counts = *read;
  }
  out.uploads = transfers_count(counts.uploads);
  out.downloads = transfers_count(counts.downloads);
  out.bytes = static_cast<std::uint64_t>(std::max<std::int64_t>(counts.bytes, 0));
  return out;
}

// The account is asked about only for the hosted method, or while nothing
// is set up, and only when the user is signed in.
bool probe_wanted(bool signed_in, const std::optional<qarn_sync::SyncConfig>& running,
                  std::optional<SyncMethod> in_force) {
  if (!signed_in) return false;
  if (running) return running->method == SyncMethod::cloud;
  return !in_force || *in_force == SyncMethod::cloud;
}

// The server's capabilities within 5 s, else the ones the client last
// fetched.
qarn_core::Awaitable<std::optional<qarn_sync::Capabilities>> capabilities_within(
    std::shared_ptr<qarn_sync::client::SyncClient> client, std::shared_ptr<qarn_sync::client::SyncClock> clock) {
  auto asking = client->capabilities();
  auto limit = clock->sleep(kCapabilitiesWait);
  auto won = co_await (std::move(asking) || std::move(limit));
  if (won.index() == 0 && std::get<0>(won)) co_return std::move(*std::get<0>(won));
  co_return client->known_capabilities();
}

struct ServerFacts {
  std::optional<qarn_sync::Capabilities> capabilities;
  std::vector<qarn_sync::DeviceInfo> devices;
};

qarn_core::Awaitable<ServerFacts> ask_server(std::shared_ptr<SyncHandle> handle,
                                             std::shared_ptr<qarn_sync::client::SyncClient> client) {
  auto capabilities = capabilities_within(client, handle->clock());
  auto listing = handle->devices(client);
  auto [known, devices] = co_await (std::move(capabilities) && std::move(listing));
  co_return ServerFacts{std::move(known), std::move(devices)};
}

struct FolderLook {
  bool restricted = true;
  std::optional<FolderReach> reach;
};

}  // namespace

qarn_core::Awaitable<SyncOverview> overview(std::shared_ptr<SyncHandle> handle, bool signed_in) {
  OverviewFacts facts;
  facts.signed_in = signed_in;
  const std::shared_ptr<qarn_core::Db> db = handle->db();

  auto read_local = [db] { return local_facts(*db); };
  auto local = co_await blocking(std::move(read_local));
  if (local) facts.local = std::move(*local);
  else facts.local_error = std::move(local.error());

  auto client = handle->running_client();
  auto worker = handle->running_worker();
  auto read_status = [handle]() -> SaidOr<SyncView> { return handle->status(); };
  auto status = co_await blocking(std::move(read_status));
  if (status) facts.status = std::move(*status);
  auto read_blobs = [worker, db]() -> SaidOr<BlobFacts> { return blob_facts_of(worker, *db); };
  auto blobs = co_await blocking(std::move(read_blobs));
  if (blobs) facts.blobs = std::move(*blobs);
  {
    auto [lock, state] = handle->inner();
    facts.handle_problem = state->problem;
  }

  std::optional<qarn_sync::SyncConfig> config;
  if (client) {
    config = client->config();
    facts.running = RunningFacts{.method = config->method, .address = config->relay_url, .device_id = config->device_id};
  }
  auto probing = handle->cloud_probe(probe_wanted(signed_in, config, facts.local.method));
  if (client) {
    auto asking = ask_server(handle, client);
    auto [probed, server] = co_await (std::move(probing) && std::move(asking));
    facts.probe = std::move(probed);
    facts.capabilities = std::move(server.capabilities);
    facts.devices = std::move(server.devices);
  } else {
    facts.probe = co_await std::move(probing);
  }

  std::optional<qarn_sync::SyncConfig> folder_config;
  if (config && config->method == SyncMethod::folder) folder_config = config;
  auto look_at_folder = [data_dir = handle->data_dir(), folder_config]() -> SaidOr<FolderLook> {
    FolderLook look;
    look.restricted = corvane::sync::restricted_mode(data_dir);
    if (folder_config && !look.restricted) look.reach = folder_reach_of(*folder_config);
    return look;
  };
  auto folder = co_await blocking(std::move(look_at_folder));
  // A failed look counts as no reach, and Restricted mode as on, as its
  // own reading does in doubt.
  const FolderLook looked = folder ? std::move(*folder) : FolderLook{};
  facts.restricted = looked.restricted;
  facts.reach = looked.reach;

  {
    auto [lock, state] = handle->inner();
    if (state->key_wait) facts.key_wait = KeyWaitFacts{.note = state->key_wait->note, .lasting = state->key_wait->lasting};
  }
  co_return overview_of(facts);
}

qarn_core::Awaitable<std::string> overview_json(App& app, std::shared_ptr<SyncHandle> handle) {
  const bool signed_in = co_await account_facts(app);
  auto built = co_await overview(std::move(handle), signed_in);
  co_return to_json(built);
}

namespace {

qarn_core::Awaitable<Reply> sync_overview(Call call) {
  auto handle = call.state<SyncHandle>();
  if (!handle) co_return std::unexpected(std::move(handle.error()));
  auto answering = overview_json(call.app(), std::move(*handle));
  std::string answer = co_await std::move(answering);
  co_return answer;
}

}  // namespace

std::vector<Command> overview_commands() {
  return {{.name = "sync_overview", .mode = Mode::Async, .async = sync_overview}};
}

}  // namespace corvane::commands::sync
