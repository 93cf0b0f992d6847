// The hand-off job lease at the relay: one device at a time runs a job.
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "qarn_core/library/ulid.hpp"
#include "qarn_sync/relay_api.hpp"
#include "relay_api/json_read.hpp"

namespace qarn_sync {
namespace {

constexpr double kShortestLease = 30;
constexpr double kLongestLease = 3600;

}  // namespace

qarn_core::Awaitable<Result<bool>> RelayApi::lease(std::string job, std::string action,
                                                   std::optional<std::chrono::duration<double>> length) {
  if (!qarn_core::is_ulid(job)) co_return std::unexpected(SyncError::protocol("a hand-off job id is not a ULID"));
  std::optional<nlohmann::json> body;
  if (length) {
    // Whole seconds only, after the bounds (90.9 s asks for 90).
    const double seconds = std::clamp(std::floor(length->count()), kShortestLease, kLongestLease);
    body = nlohmann::json{{"ttl_s", static_cast<std::int64_t>(seconds)}};
  }
  auto asked = call(Method::Post, "/v1/leases/" + job + "/" + action, std::move(body), kRelayTimeout);
  auto reply = co_await std::move(asked);
  if (!reply) co_return std::unexpected(std::move(reply).error());
  auto& [status, value] = *reply;
  if (status == 409) co_return false;  // another device holds the job
  if (status != 200) co_return std::unexpected(refused(status, value));
  const auto* granted = relay_json::member(value, "granted");
  co_return !(granted != nullptr && granted->is_boolean() && !granted->get<bool>());
}

}  // namespace qarn_sync
