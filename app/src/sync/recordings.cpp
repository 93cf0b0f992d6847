// Recordings on this device: the recordings mode, and one meeting's
// recordings asked for now from the running recordings worker.
#include "corvane/sync/sync_recordings.hpp"

#include <fmt/format.h>

#include "corvane/bridge/blocking.hpp"
#include "corvane/bridge/helpers.hpp"
#include "corvane/sync/sync_overview.hpp"
#include "corvane/sync/sync_setup.hpp"
#include "corvane/sync/sync_words.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_sync/blob_worker.hpp"
#include "qarn_sync/client.hpp"
#include "sync/control_parts.hpp"

namespace corvane::commands::sync {
namespace {

// The worker's own refusals are already the user's sentences.
bool is_worker_refusal(const qarn_sync::SyncError& error) {
  return error.is(qarn_sync::SyncError::Kind::Config) &&
         (error.text() == qarn_sync::blob_worker::kRecordingsNotSynced ||
          error.text() == qarn_sync::blob_worker::kDownloadsOff);
}

qarn_core::Awaitable<Reply> sync_download_recording(Call call) {
  auto meeting_id = call.string_arg("meetingId");
  if (!meeting_id) co_return std::unexpected(std::move(meeting_id.error()));
  auto handle = call.state<SyncHandle>();
  if (!handle) co_return std::unexpected(std::move(handle.error()));
  auto work = [handle = std::move(*handle), id = std::move(*meeting_id)] { return download_recording(*handle, id); };
  auto asked = co_await blocking(std::move(work));
  if (!asked) co_return std::unexpected(std::move(asked.error()));
  co_return json_null();
}

qarn_core::Awaitable<Reply> sync_set_recordings_mode(Call call) {
  auto mode_json = call.json_arg("mode");
  if (!mode_json) co_return std::unexpected(std::move(mode_json.error()));
  auto mode = qarn_sync::read_recordings_mode(*mode_json);
  if (!mode)  // refused as the bridge refuses an argument of the wrong type
    co_return std::unexpected(fmt::format("invalid args `mode` for command `{}`: {}", call.command(), mode.error()));
  auto handle = call.state<SyncHandle>();
  if (!handle) co_return std::unexpected(std::move(handle.error()));
  auto work = [handle = *handle, mode = *mode] { return set_recordings_mode(*handle, mode); };
  auto saved = co_await blocking(std::move(work));
  if (!saved) co_return std::unexpected(std::move(saved.error()));
  auto building = overview_json(call.app(), std::move(*handle));
  co_return co_await std::move(building);
}

}  // namespace

std::optional<std::string_view> recordings_refusal(qarn_sync::SyncMethod method,
                                                   const std::optional<qarn_sync::Capabilities>& known) {
  const bool stores_none = known && !known->blobs;
  switch (method) {
    case qarn_sync::SyncMethod::cloud: return kRecordingsNotHosted;
    case qarn_sync::SyncMethod::self_hosted: return stores_none ? std::optional(kServerNeedsUpdate) : std::nullopt;
    case qarn_sync::SyncMethod::folder: return stores_none ? std::optional(kRecordingsLater) : std::nullopt;
  }
  return std::nullopt;
}

Said download_recording(SyncHandle& handle, std::string_view meeting_id) {
  const auto id = ulid_arg(meeting_id);
  if (!id) return std::unexpected(std::string(kMeetingGone));
  // Both from one run; shared, so a stop meanwhile leaves them usable.
  std::shared_ptr<qarn_sync::client::SyncClient> client;
  std::shared_ptr<qarn_sync::blob_worker::BlobWorker> worker;
  {
    auto [lock, state] = handle.inner();
    if (state->running) {
      client = state->running->client;
      worker = state->running->worker;
    }
  }
  if (!client || !worker) return std::unexpected(std::string(kConnectFirst));
  if (auto refusal = recordings_refusal(client->config().method, client->known_capabilities()))
    return std::unexpected(std::string(*refusal));
  // A meeting deleted meanwhile has nothing to fetch; saying so beats
  // answering a request that can never bring anything.
  auto meeting = qarn_core::repo::MeetingRepo(*handle.db()).get(*id);
  if (!meeting) return std::unexpected(db_error(meeting.error()));
  if (!*meeting) return std::unexpected(std::string(kMeetingGone));
  auto asked = worker->request_download(*id);
  if (asked) return {};
  if (is_worker_refusal(asked.error())) return std::unexpected(asked.error().text());
  return std::unexpected(sync_error(asked.error()));
}

Said set_recordings_mode(SyncHandle& handle, qarn_sync::RecordingsMode mode) {
  auto saved = qarn_sync::selection::set_recordings_mode(*handle.db(), mode);
  if (!saved) return std::unexpected(sync_error(saved.error()));
  if (auto worker = handle.running_worker()) worker->poke();
  return {};
}

std::vector<Command> recordings_commands() {
  return {{.name = "sync_download_recording", .mode = Mode::Async, .async = sync_download_recording},
          {.name = "sync_set_recordings_mode", .mode = Mode::Async, .async = sync_set_recordings_mode}};
}

}  // namespace corvane::commands::sync
