// The job lease that follows the state of sync.
#include "corvane/commands/sync_switch_lease.hpp"

#include <mutex>

#include "qarn_log/log.hpp"

namespace corvane::commands::sync {
namespace {

using qarn_core::Awaitable;
using qarn_core::LeaseTime;
using qarn_core::Result;

constexpr std::string_view kSwitchLeaseTarget = "corvane::commands::sync";

}  // namespace

void SwitchLease::set(std::shared_ptr<qarn_core::JobLease> relay) {
  Switched previous;
  {
    const std::unique_lock lock(mutex_);
    previous = std::exchange(state_, relay ? Switched{SwitchedRelay{std::move(relay)}} : Switched{SwitchedLocal{}});
  }
  // The previous relay lease goes here, outside the lock.
}

void SwitchLease::set_unavailable() {
  Switched previous;
  {
    const std::unique_lock lock(mutex_);
    previous = std::exchange(state_, SwitchedUnavailable{});
  }
  if (!std::holds_alternative<SwitchedUnavailable>(previous))
    qarn_log::warn(kSwitchLeaseTarget, "sync: set up but not working; hand-offs wait until it works again");
}

std::shared_ptr<qarn_core::JobLease> SwitchLease::current() const {
  const std::shared_lock lock(mutex_);
  if (const auto* relay = std::get_if<SwitchedRelay>(&state_)) return relay->lease;
  if (std::holds_alternative<SwitchedLocal>(state_)) return std::make_shared<qarn_core::LocalLease>();
  return std::make_shared<qarn_core::UnavailableLease>();
}

// The lease is taken when the operation first runs, not when it is made.
Awaitable<Result<bool>> SwitchLease::claim(std::string job_id, LeaseTime lease_time) {
  auto lease = current();
  auto call = lease->claim(std::move(job_id), lease_time);
  co_return co_await std::move(call);
}

Awaitable<Result<bool>> SwitchLease::renew(std::string job_id, LeaseTime lease_time) {
  auto lease = current();
  auto call = lease->renew(std::move(job_id), lease_time);
  co_return co_await std::move(call);
}

Awaitable<Result<void>> SwitchLease::release(std::string job_id) {
  auto lease = current();
  auto call = lease->release(std::move(job_id));
  co_return co_await std::move(call);
}

Awaitable<Result<bool>> SwitchLease::publish(std::string job_id) {
  auto lease = current();
  auto call = lease->publish(std::move(job_id));
  co_return co_await std::move(call);
}

Awaitable<Result<void>> SwitchLease::catch_up() {
  auto lease = current();
  auto call = lease->catch_up();
  co_return co_await std::move(call);
}

}  // namespace corvane::commands::sync
