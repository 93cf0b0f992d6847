// Sealed operations onto the relay's log; the relay answers one position
// per entry.
#include <nlohmann/json.hpp>

#include "qarn_sync/relay_api.hpp"
#include "relay_api/json_read.hpp"

namespace qarn_sync {

qarn_core::Awaitable<Result<std::vector<std::int64_t>>> RelayApi::push(std::vector<PushEntry> entries) {
  nlohmann::json ops = nlohmann::json::array();
  for (auto& e : entries)
    ops.push_back({{"blob", std::move(e.blob)}, {"device", std::move(e.device)}, {"op_id", std::move(e.op_id)}});
  const std::size_t sent = entries.size();
  nlohmann::json body = {{"ops", std::move(ops)}};
  auto asked = call(Method::Post, "/v1/ops", std::move(body), kRelayTimeout);
  auto reply = co_await std::move(asked);
  if (!reply) co_return std::unexpected(std::move(reply).error());
  auto& [status, value] = *reply;
  if (status != 200) co_return std::unexpected(refused(status, value));
  std::vector<std::int64_t> seqs;
  if (const auto* listed = relay_json::member(value, "seqs"); listed != nullptr && listed->is_array()) {
    for (const auto& seq : *listed) {
      if (auto n = relay_json::whole(seq)) seqs.push_back(*n);
    }
  }
  if (seqs.size() != sent) co_return std::unexpected(SyncError::refused(status, "the reply did not list every op"));
  co_return seqs;
}

}  // namespace qarn_sync
