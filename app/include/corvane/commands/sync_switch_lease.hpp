// The hand-off executor's job lease, which follows what sync does: local
// while sync is off, the relay's lease while sync runs, refusing while sync
// is set up but not working (and at launch, until the saved configuration
// has been looked at). The executor keeps this one object for the whole run;
// the sync handle and the connect and disconnect commands switch what it
// forwards to.
#pragma once

#include <memory>
#include <shared_mutex>
#include <string>
#include <variant>

#include "qarn_core/runtime/lease.hpp"

namespace corvane::commands::sync {

struct SwitchedLocal {};
struct SwitchedRelay {
  std::shared_ptr<qarn_core::JobLease> lease;
};
struct SwitchedUnavailable {};
using Switched = std::variant<SwitchedLocal, SwitchedRelay, SwitchedUnavailable>;

class SwitchLease final : public qarn_core::JobLease {
 public:
  // Made refusing: nothing may be claimed before sync's state is known.
  SwitchLease() = default;

  // A lease: the relay's from now on; none: local.
  void set(std::shared_ptr<qarn_core::JobLease> relay);
  // Refusing from now on; the first switch into it logs a warning.
  void set_unavailable();
  // The lease in force now; a fresh local or refusing lease for those states.
  std::shared_ptr<qarn_core::JobLease> current() const;

  // Each operation keeps the lease it started with to its end, even when
  // the state switches meanwhile.
  qarn_core::Awaitable<qarn_core::Result<bool>> claim(std::string job_id, qarn_core::LeaseTime lease_time) override;
  qarn_core::Awaitable<qarn_core::Result<bool>> renew(std::string job_id, qarn_core::LeaseTime lease_time) override;
  qarn_core::Awaitable<qarn_core::Result<void>> release(std::string job_id) override;
  qarn_core::Awaitable<qarn_core::Result<bool>> publish(std::string job_id) override;
  qarn_core::Awaitable<qarn_core::Result<void>> catch_up() override;

 private:
  mutable std::shared_mutex mutex_;
  Switched state_{SwitchedUnavailable{}};
};

}  // namespace corvane::commands::sync
