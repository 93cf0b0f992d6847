// `sync_use_recovery_code` (and its second name
// `sync_cloud_use_recovery_code`): a device that waits for another device to
// hand the account's sync key over gets it instead from the account's
// recovery copy, opened with the eight words the user types.
#include <sodium.h>

#include "corvane/bridge/blocking.hpp"
#include "corvane/sync/sync_cloud_connect.hpp"
#include "corvane/sync/sync_overview.hpp"
#include "corvane/sync/sync_words.hpp"
#include "qarn_sync/cloud/connect.hpp"
#include "sync/control_parts.hpp"

namespace corvane::commands::sync {
namespace {

constexpr std::uint64_t kRecoveryRetrySeconds = 5;

// Whether a hosted connect waits for its key on this device.
SaidOr<bool> connect_waits(const SyncHandle& handle) {
  auto waiting = qarn_sync::cloud::waiting_device(*handle.db());
  if (!waiting) return std::unexpected(sync_error(waiting.error()));
  return waiting->has_value();
}

qarn_core::Awaitable<Reply> sync_use_recovery_code(Call call) {
  auto typed = call.string_arg("code");
  if (!typed) co_return std::unexpected(std::move(typed.error()));
  qarn_core::Secret code(*typed);
  sodium_memzero(typed->data(), typed->size());
  auto handle = call.state<SyncHandle>();
  if (!handle) co_return std::unexpected(std::move(handle.error()));
  auto using_code = use_recovery_code(*handle, std::move(code));
  auto used = co_await std::move(using_code);
  if (!used) co_return std::unexpected(std::move(used.error()));
  auto answering = overview_json(call.app(), std::move(*handle));
  co_return co_await std::move(answering);
}

}  // namespace

qarn_core::Awaitable<Said> use_recovery_code(std::shared_ptr<SyncHandle> handle, qarn_core::Secret code) {
  auto read = [handle] { return connect_waits(*handle); };
  auto reading = commands::blocking(std::move(read));
  auto waits = co_await std::move(reading);
  if (!waits) co_return std::unexpected(std::move(waits.error()));
  if (!*waits) co_return std::unexpected(std::string(qarn_sync::cloud::kNotConnecting));
  auto cloud = handle->hosted();
  if (!cloud) co_return std::unexpected(std::move(cloud.error()));

  // No poll of the key wait may race the recovery for the same key: the
  // wait ends before the lock and again once it is held.
  handle->end_wait();
  auto locking = handle->connect_lock().lock();
  auto locked = co_await std::move(locking);
  if (!locked) co_return std::unexpected(std::string(kSomethingWentWrong));
  const qarn_support::AsyncLock::Held held = std::move(*locked);
  handle->end_wait();
  std::uint64_t stamp = 0;
  {
    auto [lock, state] = handle->inner();
    stamp = state->change_counter;
  }

  auto recovering = qarn_sync::cloud::use_recovery_code(std::move(*cloud), std::move(code));
  auto recovered = co_await std::move(recovering);
  if (!recovered) {
    std::string sentence = sync_error(recovered.error());
    auto resuming = handle->resume_wait(std::nullopt, stamp, kRecoveryRetrySeconds, false);
    co_await std::move(resuming);
    co_return std::unexpected(std::move(sentence));
  }
  auto finish = [handle, stamp, connected = std::move(*recovered)]() mutable -> SaidOr<bool> {
    return handle->finish_hosted(false, 0, stamp, std::move(connected.config), std::move(connected.code),
                                 connected.show);
  };
  auto finishing = commands::blocking(std::move(finish));
  auto finished = co_await std::move(finishing);
  // Done, or overtaken by another change: either way nothing is left to do.
  if (finished) co_return Said();
  auto resuming = handle->resume_wait(finished.error(), stamp, kRecoveryRetrySeconds, false);
  co_await std::move(resuming);
  co_return std::unexpected(std::move(finished.error()));
}

std::vector<Command> use_recovery_code_commands() {
  return {{.name = "sync_use_recovery_code", .mode = Mode::Async, .async = sync_use_recovery_code},
          {.name = "sync_cloud_use_recovery_code", .mode = Mode::Async, .async = sync_use_recovery_code}};
}

}  // namespace corvane::commands::sync
