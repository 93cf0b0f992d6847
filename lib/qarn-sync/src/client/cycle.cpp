// The heartbeat of the client: `run` repeats cycles until its token is
// cancelled, backing off after failures; a cycle pushes, pulls and waits.
#include "client/blocking_step.hpp"
#include "client/races.hpp"
#include "qarn_sync/outbox.hpp"

namespace qarn_sync::client {

qarn_core::Awaitable<void> SyncClient::run(std::shared_ptr<SyncClient> self, CancelToken token) {
  auto backoff = std::chrono::duration_cast<std::chrono::milliseconds>(kFirstBackoff);
  const auto ceiling = std::chrono::duration_cast<std::chrono::milliseconds>(kBackoffCeiling);
  for (;;) {
    if (token.is_cancelled()) co_return;
    auto cycling = self->cycle(token);
    auto cycled = co_await std::move(cycling);
    // A cycle cut short by stopping is not recorded.
    if (token.is_cancelled()) co_return;
    if (cycled) {
      // Recording the success writes to the library: off the loop's task.
      auto record = [self] { self->succeeded(); };
      (void)co_await qarn_support::blocking(std::move(record));
      backoff = std::chrono::duration_cast<std::chrono::milliseconds>(kFirstBackoff);
      continue;
    }
    self->failed(cycled.error());
    self->forget_capabilities();
    auto sleeping = self->clock_->sleep(backoff);
    const auto woken = co_await until_poked_or_cancelled(token, *self->notify_, std::move(sleeping));
    if (woken == Woken::Cancelled) co_return;
    backoff = std::min(backoff * 2, ceiling);
  }
}

qarn_core::Awaitable<Result<void>> SyncClient::cycle(CancelToken token) {
  auto asking = capabilities();
  auto caps = co_await unless_cancelled(token, std::move(asking));
  if (!caps) co_return Result<void>{};
  if (!*caps) co_return std::unexpected(std::move(*caps).error());
  const bool long_poll = (*caps)->long_poll;
  const auto poll_hint = std::chrono::seconds((*caps)->poll_hint_s);

  auto locking = cycle_lock_->lock();
  auto locked = co_await unless_cancelled(token, std::move(locking));
  if (!locked || !*locked) co_return Result<void>{};
  std::optional<qarn_support::AsyncLock::Held> held = std::move(**locked);

  auto pushing = push_inner(token);
  auto pushed = co_await std::move(pushing);
  if (!pushed) {
    // Other devices' changes still come in while this one cannot send.
    auto pulling = pull_inner(std::nullopt, token);
    (void)co_await std::move(pulling);
    co_return std::unexpected(std::move(pushed).error());
  }
  if (!pushed->drained) co_return Result<void>{};

  if (long_poll) {
    auto pulling = pull_inner(LongPoll{kLongPollWait, notify_}, token);
    auto pulled = co_await std::move(pulling);
    if (!pulled) co_return std::unexpected(std::move(pulled).error());
    co_return Result<void>{};
  }
  auto pulling = pull_inner(std::nullopt, token);
  auto pulled = co_await std::move(pulling);
  if (!pulled) co_return std::unexpected(std::move(pulled).error());
  if (!pulled->complete) co_return Result<void>{};
  held.reset();
  auto resting = rest(std::chrono::duration_cast<std::chrono::milliseconds>(poll_hint), token);
  co_await std::move(resting);
  co_return Result<void>{};
}

qarn_core::Awaitable<void> SyncClient::rest(std::chrono::milliseconds duration, CancelToken token) {
  const auto deadline = clock_->now() + duration;
  const auto slice = std::chrono::duration_cast<std::chrono::milliseconds>(kRestSlice);
  for (;;) {
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_->now());
    if (remaining.count() <= 0) co_return;
    auto sleeping = clock_->sleep(std::min(remaining, slice));
    const auto woken = co_await until_poked_or_cancelled(token, *notify_, std::move(sleeping));
    if (woken != Woken::Done) co_return;
    auto count = [db = db_, left_out = left_out_kinds()]() { return outbox::pending_count_except(*db, left_out); };
    auto pending = co_await blocking(std::move(count));
    // Changes the last push could not send do not end the rest.
    if (pending && *pending > left_behind_.load()) co_return;
  }
}

}  // namespace qarn_sync::client
