// The job lease: keeps two devices from working on one hand-off job. Jobs
// sync between the user's devices, so one job can look ready on several at
// once; before a device records a claim in its own library it takes the
// job's lease, and the lease is refused to other devices until it is released
// or runs out. The hand-off executor and the MCP store call it.
//
// Implementations here need no sync: `LocalLease` when sync is off, and
// `UnavailableLease` when sync is set up but not working. The relay-backed
// lease and the switching leases live with sync and the programs.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qarn_core/library/error.hpp"
#include "qarn_core/repo/agents.hpp"
#include "qarn_core/runtime/runtime.hpp"
#include "qarn_core/time/clock.hpp"

namespace qarn_core {

// Why a hand-off waits when sync is set up but not working; the MCP tools
// hand it to the agent unchanged.
inline constexpr std::string_view kSyncNotWorking =
    "Sync is set up but not working, so hand-offs wait. Open Settings, Sync.";

// How long a lease should hold from now.
using LeaseTime = std::chrono::nanoseconds;

// Shared between threads (held through std::shared_ptr) and called from
// several at once, so implementations must be thread-safe. Each call returns
// an operation that may be awaited on any executor.
class JobLease {
 public:
  virtual ~JobLease() = default;

  // True: granted to this device; false: another device holds it.
  virtual Awaitable<Result<bool>> claim(std::string job_id, LeaseTime lease_time) = 0;
  // True: still held, now until the new end; false: no longer this device's.
  virtual Awaitable<Result<bool>> renew(std::string job_id, LeaseTime lease_time) = 0;
  virtual Awaitable<Result<void>> release(std::string job_id) = 0;
  // Makes the job's latest change known to the other devices. True when they
  // have it (or there is nobody to tell); false: not yet. By default true.
  virtual Awaitable<Result<bool>> publish(std::string job_id);
  // Brings in the other devices' changes now. By default nothing to do.
  virtual Awaitable<Result<void>> catch_up();
};

// Sync is off: this device is the only one, so every lease is granted.
class LocalLease final : public JobLease {
 public:
  Awaitable<Result<bool>> claim(std::string job_id, LeaseTime lease_time) override;
  Awaitable<Result<bool>> renew(std::string job_id, LeaseTime lease_time) override;
  Awaitable<Result<void>> release(std::string job_id) override;
};

// Sync is set up but not working: nothing can be claimed, since another
// device may hold the job unseen, and nothing can be published.
class UnavailableLease final : public JobLease {
 public:
  Awaitable<Result<bool>> claim(std::string job_id, LeaseTime lease_time) override;
  Awaitable<Result<bool>> renew(std::string job_id, LeaseTime lease_time) override;
  Awaitable<Result<void>> release(std::string job_id) override;
  Awaitable<Result<bool>> publish(std::string job_id) override;
};

// Gives the lease back once a job's claim is finished. A job that ended
// (done, failed, cancelled) is published first: until the other devices have
// heard, the lease stays held (false) so that none of them starts it again;
// it then lapses on its own. True: released.
Awaitable<Result<bool>> release_after(std::shared_ptr<JobLease> lease, std::string job_id,
                                      repo::HandoffState state);

// The refusal's text when `error` is the sync-not-working refusal, else none.
std::optional<std::string> sync_not_working(const Error& error);

// The clock by which the MCP store judges claim lapses.
using SystemWallClock = SystemClock;

}  // namespace qarn_core
