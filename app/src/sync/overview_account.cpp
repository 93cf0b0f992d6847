// What the overview knows of the user's account: whether the user is signed
// in, and how many devices the hosted service lists for the account, asked
// at most once a minute and never waited for longer than 5 seconds.

#include "corvane/commands/account.hpp"
#include "corvane/bridge/blocking.hpp"
#include "corvane/sync/sync_overview.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/race_operators.hpp"
#include "qarn_sync/cloud/connect.hpp"

namespace corvane::commands::sync {

qarn_core::Awaitable<bool> account_facts(App& app) {
  auto handle = app.states().get<account::AccountHandle>();
  if (!handle || !handle->client()) co_return false;
  auto read_view = [client = handle->client()]() -> SaidOr<bool> { return client->view().signed_in; };
  auto signed_in = co_await blocking(std::move(read_view));
  co_return signed_in.value_or(false);
}

qarn_core::Awaitable<std::optional<ProbeCache>> SyncHandle::cloud_probe(bool probe) {
  using namespace qarn_support::race_operators;
  if (!probe) co_return std::nullopt;
  std::optional<ProbeCache> cached;
  {
    auto [lock, state] = inner();
    cached = state->probe_cache;
  }
  if (cached && clock_->now() - cached->taken_at < kProbeFresh) co_return cached;

  auto transport = reach_.hosted(reach_.bearer);
  if (!transport) co_return std::nullopt;
  auto asking = qarn_sync::cloud::probe(std::move(*transport));
  auto limit = clock_->sleep(kProbeWait);
  auto won = co_await (std::move(asking) || std::move(limit));
  // Too slow: what the last probe found, however old.
  if (won.index() == 1) co_return cached;

  const auto& probed = std::get<0>(won);
  if (probed.sentence) qarn_log::debug(kSyncTarget, "sync: the account probe met a problem");
  ProbeCache finished{.taken_at = clock_->now(), .devices = probed.devices, .problem = probed.sentence};
  {
    auto [lock, state] = inner();
    state->probe_cache = finished;
  }
  co_return finished;
}

}  // namespace corvane::commands::sync
