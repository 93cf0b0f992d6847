#include "store/handoff_lease.hpp"

#include <chrono>
#include <cstdio>

#include <fmt/core.h>

#include "qarn_core/runtime/runtime.hpp"
#include "qarn_mcp/store/handoffs.hpp"

namespace qarn_mcp::store::handoff_lease {
namespace {

constexpr std::chrono::seconds kLeaseTime{kHandoffLeaseSeconds};

void log_line(const std::string& line) { fmt::print(stderr, "{}\n", line); }

}  // namespace

StoreError lease_error(const qarn_core::Error& error) {
  if (auto refusal = qarn_core::sync_not_working(error)) return StoreError::invalid(std::move(*refusal));
  return StoreError(error);
}

Result<bool> claim(qarn_core::JobLease& lease, const std::string& job_id) {
  auto granted = qarn_core::block_on(lease.claim(job_id, kLeaseTime));
  if (!granted) return std::unexpected(lease_error(granted.error()));
  return *granted;
}

Result<bool> renew(qarn_core::JobLease& lease, const std::string& job_id) {
  auto granted = qarn_core::block_on(lease.renew(job_id, kLeaseTime));
  if (!granted) return std::unexpected(lease_error(granted.error()));
  return *granted;
}

Result<void> catch_up(qarn_core::JobLease& lease, const std::string& job_id) {
  auto caught_up = qarn_core::block_on(lease.catch_up());
  if (caught_up) return {};
  if (auto released = qarn_core::block_on(lease.release(job_id)); !released)
    log_line(fmt::format("The hand-off lease could not be released: {}.", released.error().message()));
  return std::unexpected(lease_error(caught_up.error()));
}

void let_go(const std::shared_ptr<qarn_core::JobLease>& lease, const std::string& job_id,
            const qarn_core::repo::HandoffState& state) {
  auto released = qarn_core::block_on(qarn_core::release_after(lease, job_id, state));
  if (!released) {
    log_line(fmt::format("The hand-off lease was not given back: {}.", released.error().message()));
  } else if (!*released) {
    log_line("The hand-off is finished, but your other devices have not heard yet, so its lease is kept until it "
             "lapses.");
  }
}

}  // namespace qarn_mcp::store::handoff_lease
