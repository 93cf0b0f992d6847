#include "qarn_core/runtime/lease.hpp"

namespace qarn_core {
namespace {

// The first words of the refusal, by which it is recognised after it passed
// through other layers.
constexpr std::string_view kSyncNotWorkingStart = kSyncNotWorking.substr(0, 30);

Error sync_refusal() { return Error::sync(std::string(kSyncNotWorking)); }

}  // namespace

Awaitable<Result<bool>> JobLease::publish(std::string) { co_return true; }
Awaitable<Result<void>> JobLease::catch_up() { co_return Result<void>{}; }

Awaitable<Result<bool>> LocalLease::claim(std::string, LeaseTime) { co_return true; }
Awaitable<Result<bool>> LocalLease::renew(std::string, LeaseTime) { co_return true; }
Awaitable<Result<void>> LocalLease::release(std::string) { co_return Result<void>{}; }

Awaitable<Result<bool>> UnavailableLease::claim(std::string, LeaseTime) { co_return fail(sync_refusal()); }
Awaitable<Result<bool>> UnavailableLease::renew(std::string, LeaseTime) { co_return fail(sync_refusal()); }
Awaitable<Result<void>> UnavailableLease::release(std::string) { co_return Result<void>{}; }
Awaitable<Result<bool>> UnavailableLease::publish(std::string) { co_return false; }

Awaitable<Result<bool>> release_after(std::shared_ptr<JobLease> lease, std::string job_id,
                                      repo::HandoffState state) {
  bool ended = state == repo::HandoffState::done || state == repo::HandoffState::failed ||
               state == repo::HandoffState::cancelled;
  if (ended) {
    auto published = co_await lease->publish(job_id);
    if (!published) co_return fail(std::move(published).error());
    if (!*published) co_return false;
  }
  auto released = co_await lease->release(std::move(job_id));
  if (!released) co_return fail(std::move(released).error());
  co_return true;
}

std::optional<std::string> sync_not_working(const Error& error) {
  if (error.is(Error::Kind::Sync) && error.text().starts_with(kSyncNotWorkingStart)) return error.text();
  return std::nullopt;
}

}  // namespace qarn_core
