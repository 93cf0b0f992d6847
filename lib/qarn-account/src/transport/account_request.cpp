#include <nlohmann/json.hpp>

#include "qarn_account/transport/account_transport.hpp"

namespace qarn_account::transport {

Request Request::post(std::string url, const nlohmann::json& value) {
  return Request{std::move(url), std::nullopt, value.dump()};
}

Request Request::with_bearer(Request request, std::string_view token) {
  request.bearer.emplace(token);
  return request;
}

nlohmann::json Response::json() const {
  auto value = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return nlohmann::json::object();
  return value;
}

}  // namespace qarn_account::transport
