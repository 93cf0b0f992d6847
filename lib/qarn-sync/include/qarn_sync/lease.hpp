// The hand-off job lease while sync is set up and working: every claim,
// renewal and release is a request to the relay, and publishing or catching
// up is one push or pull of the running sync client. Which device holds a
// job lives on the relay; the lease keeps no state of its own, so it is
// useless once its client's configuration was replaced (claims then fail).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "qarn_core/runtime/lease.hpp"

namespace qarn_sync::client {
class SyncClient;
}  // namespace qarn_sync::client

namespace qarn_sync::lease {

inline constexpr std::string_view kLogTarget = "qarn_sync::lease";

class RelayLease final : public qarn_core::JobLease {
 public:
  explicit RelayLease(std::shared_ptr<client::SyncClient> client) : client_(std::move(client)) {}

  // Refused without a request once the client's configuration moved on.
  qarn_core::Awaitable<qarn_core::Result<bool>> claim(std::string job_id, qarn_core::LeaseTime lease_time) override;
  qarn_core::Awaitable<qarn_core::Result<bool>> renew(std::string job_id, qarn_core::LeaseTime lease_time) override;
  // A relay that says another device holds the job is no failure here.
  qarn_core::Awaitable<qarn_core::Result<void>> release(std::string job_id) override;
  // One push now; true when nothing of the job waits to be sent any more.
  qarn_core::Awaitable<qarn_core::Result<bool>> publish(std::string job_id) override;
  // One pull now, without waiting on the relay.
  qarn_core::Awaitable<qarn_core::Result<void>> catch_up() override;

 private:
  std::shared_ptr<client::SyncClient> client_;
};

}  // namespace qarn_sync::lease
