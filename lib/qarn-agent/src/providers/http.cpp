#include "qarn_agent/providers/http.hpp"

#include <fmt/format.h>

#include "curl_transfer.hpp"
#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_agent::providers {
namespace {

using loop_api::ChatError;
using Kind = loop_api::ChatError::Kind;

constexpr std::string_view kRedacted = "[redacted]";
constexpr std::size_t kDetailChars = 300;

std::string redacted(std::string text, std::optional<std::string_view> key) {
  if (!key || key->empty()) return text;
  for (auto at = text.find(*key); at != std::string::npos; at = text.find(*key, at + kRedacted.size())) {
    text.replace(at, key->size(), kRedacted);
  }
  return text;
}

// Why no whole reply came back, as the user's sentence.
ChatError request_failure(const curl::Failure& failure, std::optional<std::string_view> key) {
  auto message = failure.answer_started ? fmt::format("The reply was cut off: {}.", failure.text)
                                        : fmt::format("The request did not go through: {}.", failure.text);
  return ChatError(Kind::Request, redacted(std::move(message), key));
}

}  // namespace

loop_api::ChatResult<std::shared_ptr<const HttpClient>> http_client(HttpLimits limits) {
  if (auto failure = curl::global_setup()) {
    return std::unexpected(ChatError(Kind::Request, fmt::format("Could not set up HTTPS: {}.", *failure)));
  }
  return std::make_shared<const HttpClient>(limits, curl::new_connections());
}

loop_api::ChatResult<std::string> base(std::string_view address) {
  std::string_view cleaned = qarn_support::trim(address);
  while (!cleaned.empty() && cleaned.back() == '/') cleaned.remove_suffix(1);
  if (cleaned.starts_with("https://") || cleaned.starts_with("http://")) return std::string(cleaned);
  return std::unexpected(
      ChatError(Kind::Request, fmt::format("The API address {} must start with https:// or http://.", cleaned)));
}

qarn_core::Secret secret_header(std::string_view lead, std::string_view key) {
  std::vector<char> line;
  line.reserve(lead.size() + key.size());
  line.insert(line.end(), lead.begin(), lead.end());
  line.insert(line.end(), key.begin(), key.end());
  return qarn_core::Secret(std::move(line));
}

bool is_header_text(std::string_view value) {
  for (unsigned char c : value) {
    if ((c < 32 && c != '\t') || c == 127) return false;
  }
  return true;
}

boost::asio::awaitable<loop_api::ChatResult<nlohmann::json>> post_json(const HttpClient& client, HttpRequest request,
                                                                       nlohmann::json body,
                                                                       std::optional<std::string_view> key) {
  std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  auto sent = co_await curl::post(client, std::move(request), std::move(text));
  if (!sent) co_return std::unexpected(request_failure(sent.error(), key));
  std::string reply = qarn_support::lossy_utf8(sent->body);
  if (sent->status < 200 || sent->status > 299) co_return std::unexpected(api_error(sent->status, reply, key));
  try {
    co_return nlohmann::json::parse(reply);
  } catch (const nlohmann::json::exception& e) {
    co_return std::unexpected(
        ChatError(Kind::Reply, redacted(fmt::format("The reply was not JSON: {}.", e.what()), key)));
  }
}

boost::asio::awaitable<loop_api::ChatResult<HttpReply>> fetch(const HttpClient& client, HttpRequest request) {
  auto receiving = curl::get(client, std::move(request));
  auto received = co_await std::move(receiving);
  if (!received) co_return std::unexpected(request_failure(received.error(), std::nullopt));
  co_return HttpReply{received->status, qarn_support::lossy_utf8(received->body)};
}

loop_api::ChatError api_error(std::uint16_t status, std::string_view body, std::optional<std::string_view> key) {
  const std::string text = redacted(std::string(body), key);
  std::string detail;
  const auto parsed = nlohmann::json::parse(text, nullptr, false);
  static const nlohmann::json::json_pointer kMessage("/error/message");
  if (!parsed.is_discarded() && parsed.contains(kMessage) && parsed.at(kMessage).is_string()) {
    detail = redacted(parsed.at(kMessage).get<std::string>(), key);
  } else {
    detail = std::string(qarn_support::first_chars(text, kDetailChars));
  }
  return ChatError(Kind::Api, fmt::format("The API answered {}: {}", status, detail));
}

}  // namespace qarn_agent::providers
