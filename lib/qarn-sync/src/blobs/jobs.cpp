// The runner's life: what it takes from the saved configuration, the
// worker's stop token, the halt check of long file work, the wait for steps
// still running on the blocking pool, and the rate limit of a transfer.
#include <algorithm>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "qarn_sync/blob_jobs.hpp"
#include "qarn_sync/crypto.hpp"

namespace qarn_sync::blobs {
namespace {

constexpr std::chrono::milliseconds kSettledCheck{5};

BlobOptions clamped(BlobOptions options) {
  if (options.part_bytes == 0 || options.part_bytes > kMaxPartBytes) options.part_bytes = kMaxPartBytes;
  return options;
}

}  // namespace

std::shared_ptr<BlobJobs> BlobJobs::make(const SyncConfig& config, std::shared_ptr<qarn_core::Db> db,
                                         std::shared_ptr<Transport> transport, std::filesystem::path data_dir,
                                         std::shared_ptr<BlobGate> gate, BlobOptions options,
                                         std::shared_ptr<client::SyncClock> clock) {
  return std::make_shared<BlobJobs>(config, std::move(db), std::move(transport), std::move(data_dir),
                                    std::move(gate), options, std::move(clock));
}

BlobJobs::BlobJobs(const SyncConfig& config, std::shared_ptr<qarn_core::Db> db, std::shared_ptr<Transport> transport,
                   std::filesystem::path data_dir, std::shared_ptr<BlobGate> gate, BlobOptions options,
                   std::shared_ptr<client::SyncClock> clock)
    : token_(config.token),
      data_dir_(std::move(data_dir)),
      key_(config.key),
      db_(std::move(db)),
      transport_(std::move(transport)),
      gate_(std::move(gate)),
      options_(clamped(options)),
      clock_(clock ? std::move(clock) : client::steady_sync_clock()),
      // The hosted service keeps no recordings; a relay of the user's own and
      // a sync folder do.
      recordings_on_(config.method != SyncMethod::cloud) {}

void BlobJobs::watch(std::optional<client::CancelToken> token) {
  std::lock_guard lock(watch_mutex_);
  watch_token_ = std::move(token);
}

Halt BlobJobs::halt() const {
  std::lock_guard lock(watch_mutex_);
  return Halt{gate_, watch_token_};
}

qarn_core::Awaitable<void> BlobJobs::settled() {
  while (in_flight_->load() > 0) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, kSettledCheck);
    boost::system::error_code ignored;
    co_await timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
  }
}

std::uint64_t BlobJobs::up_part_bytes(const Capabilities& capabilities) const {
  const auto relay_most = capabilities.max_part_bytes > crypto::kOverhead
                              ? capabilities.max_part_bytes - crypto::kOverhead
                              : std::uint64_t{1};
  return std::min(relay_most, options_.part_bytes);
}

Throttle::Throttle(std::uint64_t rate, std::shared_ptr<client::SyncClock> clock)
    : rate_(rate), clock_(std::move(clock)), start_(clock_->now()) {}

std::optional<std::chrono::milliseconds> Throttle::after(std::uint64_t bytes) {
  if (rate_ == 0) return std::nullopt;
  sent_ += bytes;
  const std::chrono::duration<double> target(static_cast<double>(sent_) / static_cast<double>(rate_));
  const auto elapsed = clock_->now() - start_;
  if (target <= elapsed) return std::nullopt;
  return std::chrono::ceil<std::chrono::milliseconds>(target - elapsed);
}

}  // namespace qarn_sync::blobs
