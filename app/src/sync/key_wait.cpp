// The hosted account's key wait and the completion of a hosted connect: a
// task polls the hosted service until another device handed the key over,
// then saves the finished configuration and starts sync. The tags and the
// change counter make every late message of an overtaken wait or connect
// harmless.
#include <limits>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "corvane/bridge/blocking.hpp"
#include "corvane/shell/runtime.hpp"
#include "corvane/sync/sync_handle.hpp"
#include "corvane/sync/sync_words.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/race_operators.hpp"
#include "qarn_sync/cloud/connect.hpp"

namespace corvane::commands::sync {
namespace {

namespace asio = boost::asio;
using qarn_sync::client::CancelToken;

constexpr std::chrono::seconds kKeyPollCeiling{120};
constexpr std::chrono::seconds kKeyWaitLong{900};
constexpr std::uint32_t kKeyPollMaxDoublings = 5;

}  // namespace

KeyPoller hosted_key_poll() {
  return [](qarn_sync::cloud::Cloud cloud) -> qarn_core::Awaitable<qarn_sync::Result<KeyPolled>> {
    auto polling = qarn_sync::cloud::poll_key(std::move(cloud));
    auto polled = co_await std::move(polling);
    if (!polled) co_return std::unexpected(std::move(polled).error());
    if (const auto* waiting = std::get_if<qarn_sync::cloud::Waiting>(&*polled))
      co_return KeyPolled(KeyStillWaiting{waiting->poll_seconds});
    co_return KeyPolled(std::get<qarn_sync::cloud::Connected>(std::move(*polled)));
  };
}

std::chrono::seconds key_poll_delay(std::uint64_t interval_s, std::uint32_t attempts,
                                    std::chrono::steady_clock::duration waited) {
  const std::uint64_t base = waited >= kKeyWaitLong ? static_cast<std::uint64_t>(kKeyPollCeiling.count())
                                                    : std::max<std::uint64_t>(interval_s, 1);
  if (attempts == 0) return std::chrono::seconds(base);
  const std::uint64_t factor = std::uint64_t{1} << std::min(attempts, kKeyPollMaxDoublings);
  const std::uint64_t doubled =
      base > std::numeric_limits<std::uint64_t>::max() / factor ? std::numeric_limits<std::uint64_t>::max()
                                                                : base * factor;
  const std::uint64_t ceiling = std::max<std::uint64_t>(base, kKeyPollCeiling.count());
  return std::chrono::seconds(std::min(doubled, ceiling));
}

SaidOr<qarn_sync::cloud::Cloud> SyncHandle::hosted() {
  auto transport = reach_.hosted(reach_.bearer);
  if (!transport) return std::unexpected(sync_error(transport.error()));
  return qarn_sync::cloud::Cloud{reach_.hosted_base, data_dir_, db_, std::move(*transport), reach_.bearer};
}

void SyncHandle::start_wait(std::uint64_t interval_s, std::optional<std::string> note, bool lasting) {
  CancelToken stop;
  std::uint64_t tag = 0;
  std::uint64_t change_counter = 0;
  {
    auto [lock, state] = inner();
    tag = ++state->wait_counter;
    auto previous = std::exchange(state->key_wait, CloudWait{std::move(note), stop, tag, lasting});
    if (previous) previous->stop.cancel();
    change_counter = state->change_counter;
  }
  if (lasting) return;
  asio::co_spawn(runtime::context(), wait_for_key(stop, tag, change_counter, interval_s), asio::detached);
  qarn_log::info(kSyncTarget, "sync: waiting for the sync key");
}

void SyncHandle::note_wait(std::uint64_t tag, std::optional<std::string> note, bool lasting) {
  auto [lock, state] = inner();
  if (!state->key_wait || state->key_wait->tag != tag) return;
  state->key_wait->note = std::move(note);
  state->key_wait->lasting = lasting;
}

void SyncHandle::end_wait() {
  std::optional<CloudWait> ended;
  {
    auto [lock, state] = inner();
    ended = std::exchange(state->key_wait, std::nullopt);
  }
  if (ended) ended->stop.cancel();
}

qarn_core::Awaitable<void> SyncHandle::wait_for_key(CancelToken stop, std::uint64_t tag,
                                                    std::uint64_t change_counter, std::uint64_t interval_s) {
  using namespace qarn_support::race_operators;
  auto self = shared_from_this();
  const auto started = clock_->now();
  std::uint32_t attempts = 0;
  for (;;) {
    const auto delay = key_poll_delay(interval_s, attempts, clock_->now() - started);
    auto sleeping = clock_->sleep(delay);
    auto cancelled_sleep = qarn_sync::client::until_cancelled(stop);
    auto slept = co_await (std::move(sleeping) || std::move(cancelled_sleep));
    if (slept.index() == 1 || stop.is_cancelled()) co_return;

    auto cloud = hosted();
    if (!cloud) {
      note_wait(tag, cloud.error(), true);
      co_return;
    }
    auto locking = connect_lock_->lock();
    auto cancelled_lock = qarn_sync::client::until_cancelled(stop);
    auto locked = co_await (std::move(locking) || std::move(cancelled_lock));
    if (locked.index() == 1 || !std::get<0>(locked)) co_return;
    const qarn_support::AsyncLock::Held held = std::move(*std::get<0>(locked));

    auto polling = poll_key_(std::move(*cloud));
    auto cancelled_poll = qarn_sync::client::until_cancelled(stop);
    auto polled_or = co_await (std::move(polling) || std::move(cancelled_poll));
    if (polled_or.index() == 1) co_return;
    auto& polled = std::get<0>(polled_or);
    if (!polled) {
      const bool lasting = lasting_refusal(polled.error());
      note_wait(tag, sync_error(polled.error()), lasting);
      if (lasting) co_return;
      ++attempts;
      continue;
    }
    if (const auto* still = std::get_if<KeyStillWaiting>(&*polled)) {
      interval_s = still->next_check_s;
      attempts = 0;
      note_wait(tag, std::nullopt, false);
      continue;
    }
    auto connected = std::get<qarn_sync::cloud::Connected>(std::move(*polled));
    auto finish = [self, tag, change_counter, connected = std::move(connected)]() mutable {
      return self->finish_hosted(true, tag, change_counter, std::move(connected.config), std::move(connected.code),
                                 connected.show);
    };
    auto finishing = commands::blocking(std::move(finish));
    auto finished = co_await std::move(finishing);
    if (finished) co_return;
    ++attempts;
    note_wait(tag, finished.error(), false);
  }
}

qarn_core::Awaitable<void> SyncHandle::resume_wait(std::optional<std::string> note, std::uint64_t change_counter,
                                                   std::uint64_t interval_s, bool lasting) {
  auto self = shared_from_this();
  auto resume = [self, note = std::move(note), change_counter, interval_s, lasting]() mutable -> Said {
    auto change = self->change_lock();
    {
      auto [lock, state] = self->inner();
      if (state->change_counter != change_counter) {
        lock.unlock();
        self->drop_stale_connect();
        return {};
      }
    }
    auto waiting = qarn_sync::cloud::waiting_device(*self->db_);
    if (waiting && *waiting) self->start_wait(interval_s, std::move(note), lasting);
    return {};
  };
  auto resuming = commands::blocking(std::move(resume));
  auto resumed = co_await std::move(resuming);
  if (!resumed) qarn_log::warn(kSyncTarget, "sync: the wait for the key did not resume ({})", resumed.error());
}

SaidOr<bool> SyncHandle::finish_hosted(bool from_wait, std::uint64_t tag, std::uint64_t change_counter,
                                       qarn_sync::SyncConfig config, std::optional<qarn_core::Secret> code,
                                       bool show) {
  auto change = change_lock();
  {
    auto [lock, state] = inner();
    if (state->change_counter != change_counter) {
      lock.unlock();
      drop_stale_connect();
      return false;
    }
    if (from_wait && (!state->key_wait || state->key_wait->tag != tag)) return false;
  }
  auto in_force = qarn_sync::SyncConfig::method_in_force(*db_);
  if (in_force && *in_force && **in_force != qarn_sync::SyncMethod::cloud) {
    end_wait();
    if (auto ended = qarn_sync::cloud::end_connect(*db_); !ended)
      qarn_log::warn(kSyncTarget, "sync: a hosted connect was not ended ({})", sync_category(ended.error()));
    return std::unexpected(std::string(kAlreadySyncs));
  }
  if (auto started = save_and_start_locked(std::move(config)); !started) return std::unexpected(started.error());
  if (auto finished = qarn_sync::cloud::finish(data_dir_, *db_, code); !finished) {
    // Sync runs with the saved configuration; the rest is finished at the
    // next start (`complete_saved`). The connect counts as done, so that the
    // wait does not restart sync at every later poll.
    qarn_log::warn(kSyncTarget, "sync: hosted connect not completed ({})", sync_category(finished.error()));
    end_wait();
    return true;
  }
  end_wait();
  if (show) {
    if (auto noted = qarn_sync::cloud::note_code_to_show(*db_); !noted)
      qarn_log::warn(kSyncTarget, "sync: the code to show was not noted ({})", sync_category(noted.error()));
  }
  {
    auto [lock, state] = inner();
    state->probe_cache.reset();
  }
  qarn_log::info(kSyncTarget, "sync: connected through the account");
  return true;
}

void SyncHandle::complete_saved() {
  auto finished = qarn_sync::cloud::finish_saved(data_dir_, *db_);
  if (!finished) {
    qarn_log::warn(kSyncTarget, "sync: an earlier hosted connect was not completed ({})",
                   sync_category(finished.error()));
    return;
  }
  if (!*finished) return;
  qarn_log::info(kSyncTarget, "sync: an earlier hosted connect was completed");
  if (!(*finished)->key_creator) return;
  if (auto noted = qarn_sync::cloud::note_code_to_show(*db_); !noted)
    qarn_log::warn(kSyncTarget, "sync: the code to show was not noted ({})", sync_category(noted.error()));
}

void SyncHandle::drop_stale_connect() {
  auto in_force = qarn_sync::SyncConfig::method_in_force(*db_);
  auto dropped = (in_force && !*in_force) ? qarn_sync::cloud::forget(data_dir_, *db_)
                                           : qarn_sync::cloud::end_connect(*db_);
  if (!dropped)
    qarn_log::warn(kSyncTarget, "sync: an overtaken hosted connect was not cleared ({})",
                   sync_category(dropped.error()));
}

}  // namespace corvane::commands::sync
