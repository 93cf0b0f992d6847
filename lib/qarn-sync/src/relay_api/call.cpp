// The generic relay request and the refusal built from a reply.
#include <nlohmann/json.hpp>

#include "qarn_support/utf8.hpp"
#include "qarn_sync/relay_api.hpp"
#include "relay_api/json_read.hpp"

namespace qarn_sync {

qarn_core::Awaitable<Result<std::pair<std::uint16_t, nlohmann::json>>> RelayApi::call(
    Method method, std::string path, std::optional<nlohmann::json> body, std::chrono::milliseconds timeout) {
  Request request{.method = method, .path = std::move(path), .timeout = timeout};
  if (body) {
    try {
      // Compact, members in name order (nlohmann keeps objects sorted).
      request.body = body->dump();
    } catch (const nlohmann::json::exception&) {
      co_return std::unexpected(SyncError::protocol("a request could not be encoded"));
    }
  }
  if (!token_.text().empty()) request.bearer.emplace(token_.text());
  auto sent = transport_->send(std::move(request));
  auto reply = co_await std::move(sent);
  if (!reply) co_return std::unexpected(std::move(reply).error());
  nlohmann::json value;
  if (!reply->body.empty()) {
    value = nlohmann::json::parse(reply->body, nullptr, false);
    if (value.is_discarded()) {
      if (reply->status >= 200 && reply->status <= 299)
        co_return std::unexpected(SyncError::refused(reply->status, "the reply was not JSON"));
      value = nullptr;
    }
  }
  co_return std::pair{reply->status, std::move(value)};
}

SyncError RelayApi::refused(std::uint16_t status, const nlohmann::json& reply) const {
  std::string message = relay_json::text(reply, "error").value_or("no reason given");
  const std::string_view token = token_.text();
  if (!token.empty()) {
    for (auto at = message.find(token); at != std::string::npos; at = message.find(token, at + kRedacted.size()))
      message.replace(at, token.size(), kRedacted);
  }
  message = std::string(qarn_support::first_chars(message, 200));
  std::optional<std::string> code = relay_json::text(reply, "code");
  const bool well_formed = code && !code->empty() && code->size() <= 32 &&
                           code->find_first_not_of("abcdefghijklmnopqrstuvwxyz_") == std::string::npos;
  return SyncError::refused(status, std::move(message), well_formed ? std::move(code) : std::nullopt);
}

Result<void> RelayApi::check_device_path(std::string_view id) {
  constexpr std::string_view kAllowed = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  if (id.empty() || id.size() > 64 || id.find_first_not_of(kAllowed) != std::string_view::npos)
    return std::unexpected(SyncError::protocol("a device id has the wrong shape"));
  return {};
}

std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
                       c == '-' || c == '.' || c == '_';
    if (plain) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

}  // namespace qarn_sync
