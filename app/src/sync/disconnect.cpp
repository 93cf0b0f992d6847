// Taking this device out of sync. Only what the device saved to take part in
// its group goes; the library stays, and nothing is sent to the server: the
// group's other devices still list this one until one of them removes it.
#include "corvane/bridge/blocking.hpp"
#include "corvane/sync/sync_membership.hpp"
#include "corvane/sync/sync_overview.hpp"
#include "corvane/sync/sync_words.hpp"
#include "qarn_log/log.hpp"
#include "qarn_sync/cloud/connect_state.hpp"
#include "sync/control_parts.hpp"

namespace corvane::commands::sync {
namespace {

qarn_core::Awaitable<Reply> sync_disconnect(Call call) {
  auto handle = call.state<SyncHandle>();
  if (!handle) co_return std::unexpected(std::move(handle.error()));
  auto work = [handle = *handle]() { return disconnect(*handle); };
  auto done = co_await blocking(std::move(work));
  if (!done) co_return std::unexpected(std::move(done.error()));
  auto answering = overview_json(call.app(), std::move(*handle));
  co_return co_await std::move(answering);
}

}  // namespace

void settle_off(SyncHandle& handle) {
  auto [lock, state] = handle.inner();
  state->running.reset();
  state->problem.reset();
  state->device_cache.reset();
  state->probe_cache.reset();
  handle.switch_lease()->set(nullptr);
}

Said disconnect(SyncHandle& handle) {
  // Held to the end: no start, save, connect or hosted completion
  // interleaves with the removal.
  auto change = handle.change_lock();
  handle.end_wait();
  {
    // A hosted connect that captured the counter before gives up instead of
    // saving its configuration.
    auto [lock, state] = handle.inner();
    ++state->change_counter;
  }
  if (auto stopped = handle.stop_for_change(); !stopped) return stopped;
  if (auto removed = qarn_sync::SyncConfig::disconnect(handle.data_dir(), *handle.db()); !removed) {
    auto sentence = sync_error(removed.error());
    handle.clear_running(sentence);
    return std::unexpected(std::move(sentence));
  }
  settle_off(handle);
  if (auto forgot = qarn_sync::cloud::forget(handle.data_dir(), *handle.db()); !forgot)
    return std::unexpected(sync_error(forgot.error()));
  qarn_log::info(kSyncTarget, "sync: disconnected");
  return {};
}

std::vector<Command> disconnect_commands() {
  return {{.name = "sync_disconnect", .mode = Mode::Async, .async = sync_disconnect}};
}

}  // namespace corvane::commands::sync
