// Where the hosted service is, the transports of the connect steps and the
// one-call request they make.
#include <nlohmann/json.hpp>

#include <cstdlib>

#include "qarn_log/log.hpp"
#include "qarn_support/utf8.hpp"
#include "qarn_sync/cloud/service.hpp"
#include "qarn_sync/http_transport.hpp"

namespace qarn_sync::cloud {
namespace {

constexpr std::string_view kHostedLogTarget = "qarn_sync::cloud";

bool blank_address(std::string_view text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

}  // namespace

std::string hosted_base() {
  const char* set = std::getenv(std::string(kSyncUrlVariable).c_str());
  if (set == nullptr) return std::string(kBuiltInBase);
  const std::string_view text(set);
  if (!qarn_support::is_valid_utf8(text) || blank_address(text)) return std::string(kBuiltInBase);
  auto checked = check_relay_url(text);
  if (checked) return std::move(*checked);
  qarn_log::warn(kHostedLogTarget, "cloud sync: ORVEK_SYNC_URL is not usable (address); using the hosted one");
  return std::string(kBuiltInBase);
}

Result<std::shared_ptr<Transport>> cloud_transport(std::string_view base, std::shared_ptr<BearerSource> bearer) {
  std::shared_ptr<Transport> https = QARN_TRY(HttpTransport::create(base));
  return std::make_shared<WithBearer>(std::move(https), std::move(bearer));
}

qarn_core::Awaitable<Result<std::pair<std::uint16_t, nlohmann::json>>> call(
    std::shared_ptr<Transport> transport, Method method, std::string path, std::optional<nlohmann::json> body,
    std::optional<std::string_view> token) {
  Request request{.method = method, .path = std::move(path), .timeout = kCallTimeout};
  if (token) request.bearer.emplace(*token);
  if (body) {
    try {
      // Compact, members in name order (nlohmann keeps objects sorted).
      request.body = body->dump();
    } catch (const nlohmann::json::exception&) {
      co_return std::unexpected(SyncError::protocol("a request could not be encoded"));
    }
  }
  auto sent = transport->send(std::move(request));
  auto reply = co_await std::move(sent);
  if (!reply) co_return std::unexpected(std::move(reply).error());
  auto value = nlohmann::json::parse(reply->body, nullptr, false);
  if (value.is_discarded()) value = nullptr;
  co_return std::pair{reply->status, std::move(value)};
}

}  // namespace qarn_sync::cloud
