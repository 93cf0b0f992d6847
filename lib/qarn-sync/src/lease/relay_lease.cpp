// The relay's hand-off job lease over the running sync client.
#include "qarn_sync/lease.hpp"

#include <chrono>
#include <optional>

#include "client/blocking_step.hpp"
#include "qarn_log/log.hpp"
#include "qarn_sync/client.hpp"
#include "qarn_sync/outbox.hpp"

namespace qarn_sync::lease {
namespace {

using qarn_core::Awaitable;

std::chrono::duration<double> relay_length(qarn_core::LeaseTime lease_time) {
  return std::chrono::duration_cast<std::chrono::duration<double>>(lease_time);
}

// Records a push or pull made outside the loop in the client's health, as
// the loop records its own cycles; a success is written on the blocking pool.
template <class T>
Awaitable<Result<void>> record_outcome(std::shared_ptr<client::SyncClient> client, const Result<T>& outcome) {
  if (!outcome) {
    client->failed(outcome.error());
    co_return std::unexpected(outcome.error());
  }
  auto record = [client] { client->succeeded(); };
  auto recording = qarn_support::blocking(std::move(record));
  (void)co_await std::move(recording);
  co_return Result<void>{};
}

}  // namespace

Awaitable<qarn_core::Result<bool>> RelayLease::claim(std::string job_id, qarn_core::LeaseTime lease_time) {
  auto checking = client_->in_force();
  auto in_force = co_await std::move(checking);
  if (!in_force) co_return qarn_core::fail(in_force.error().into_core());
  auto relay = client_->relay();
  auto asking = relay.lease(std::move(job_id), "claim", relay_length(lease_time));
  auto granted = co_await std::move(asking);
  if (!granted) co_return qarn_core::fail(granted.error().into_core());
  co_return *granted;
}

Awaitable<qarn_core::Result<bool>> RelayLease::renew(std::string job_id, qarn_core::LeaseTime lease_time) {
  auto relay = client_->relay();
  auto asking = relay.lease(std::move(job_id), "renew", relay_length(lease_time));
  auto renewed = co_await std::move(asking);
  if (!renewed) co_return qarn_core::fail(renewed.error().into_core());
  co_return *renewed;
}

Awaitable<qarn_core::Result<void>> RelayLease::release(std::string job_id) {
  auto relay = client_->relay();
  auto asking = relay.lease(std::move(job_id), "release", std::nullopt);
  auto released = co_await std::move(asking);
  if (!released) co_return qarn_core::fail(released.error().into_core());
  if (!*released) qarn_log::debug(kLogTarget, "sync: lease release refused, another device holds the job");
  co_return qarn_core::Result<void>{};
}

Awaitable<qarn_core::Result<bool>> RelayLease::publish(std::string job_id) {
  // A cycle under way holds the cycle lock: woken, it lets go sooner.
  client_->poke();
  {
    auto locking = client_->cycle_lock().lock();
    auto held = co_await std::move(locking);
    auto pushing = client_->push_inner(client::CancelToken());
    auto pushed = co_await std::move(pushing);
    auto recording = record_outcome(client_, pushed);
    auto recorded = co_await std::move(recording);
    if (!recorded) co_return qarn_core::fail(recorded.error().into_core());
  }
  auto check = [db = client_->db(), job_id = std::move(job_id)] {
    return outbox::is_pending(*db, EntityKind::HandoffJob, job_id);
  };
  auto checking = client::blocking(std::move(check));
  auto pending = co_await std::move(checking);
  if (!pending) co_return qarn_core::fail(pending.error().into_core());
  co_return !*pending;
}

Awaitable<qarn_core::Result<void>> RelayLease::catch_up() {
  client_->poke();
  auto locking = client_->cycle_lock().lock();
  auto held = co_await std::move(locking);
  auto pulling = client_->pull_inner(std::nullopt, client::CancelToken());
  auto pulled = co_await std::move(pulling);
  auto recording = record_outcome(client_, pulled);
  auto recorded = co_await std::move(recording);
  if (!recorded) co_return qarn_core::fail(recorded.error().into_core());
  co_return qarn_core::Result<void>{};
}

}  // namespace qarn_sync::lease
