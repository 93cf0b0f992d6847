// The transport makers the sync handle keeps for the hosted account and the
// overview's probe.
#include "corvane/sync/sync_handle.hpp"
#include "qarn_sync/cloud/account_session.hpp"
#include "qarn_sync/cloud/service.hpp"
#include "qarn_sync/http_transport.hpp"

namespace corvane::commands::sync {

std::shared_ptr<qarn_sync::BearerSource> account_bearer(const std::filesystem::path& data_dir,
                                                        const std::shared_ptr<qarn_core::Db>& db) {
  return std::make_shared<qarn_sync::cloud::AccountSession>(data_dir, db);
}

Reach Reach::https(std::shared_ptr<qarn_sync::BearerSource> bearer) {
  Reach reach;
  reach.bearer = std::move(bearer);
  reach.hosted_base = qarn_sync::cloud::hosted_base();
  reach.hosted = [base = reach.hosted_base](std::shared_ptr<qarn_sync::BearerSource> bearer) {
    return qarn_sync::cloud::cloud_transport(base, std::move(bearer));
  };
  reach.server = [](const std::string& address) -> qarn_sync::Result<std::shared_ptr<qarn_sync::Transport>> {
    auto made = qarn_sync::HttpTransport::create(address);
    if (!made) return std::unexpected(std::move(made).error());
    return std::shared_ptr<qarn_sync::Transport>(std::move(*made));
  };
  return reach;
}

}  // namespace corvane::commands::sync
