// `sync_status`: the short status of sync on this device, read on the
// blocking pool since the running client reads it from the library.
#include "corvane/bridge/blocking.hpp"
#include "corvane/sync/sync_handle.hpp"
#include "sync/control_parts.hpp"

namespace corvane::commands::sync {
namespace {

qarn_core::Awaitable<Reply> sync_status(Call call) {
  auto handle = call.state<SyncHandle>();
  if (!handle) co_return std::unexpected(std::move(handle.error()));
  auto work = [handle = std::move(*handle)]() -> Reply { return to_json(handle->status()); };
  co_return co_await blocking(std::move(work));
}

}  // namespace

std::vector<Command> status_commands() {
  return {{.name = "sync_status", .mode = Mode::Async, .async = sync_status}};
}

}  // namespace corvane::commands::sync
