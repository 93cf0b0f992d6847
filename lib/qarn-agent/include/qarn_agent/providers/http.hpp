// What both chat transports share: the HTTP client each one owns, the check
// of a provider's base address, one JSON POST and its answer, and the error
// made from a provider's refusal. No error text holds the request's address
// or the API key: the key travels only in a header, the client's own texts
// lose the URL, and a provider's text has the key replaced.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "qarn_agent/loop_api/chat.hpp"
#include "qarn_core/keys/seal.hpp"

namespace qarn_support::curl {
class Connections;
}

namespace qarn_agent::providers {

// How long one request may take: connecting, and the whole exchange. Tests
// make them short.
struct HttpLimits {
  std::chrono::milliseconds total = std::chrono::seconds(300);
  std::chrono::milliseconds connect = std::chrono::seconds(30);
};

// The client of one transport: its limits, and the connections it keeps
// from one request for the next, so that a chat's requests after the first
// make no new connection and TLS handshake. Redirects are not followed (the
// key would go elsewhere), proxies come from the environment and server
// certificates are checked against the system's trust store.
class HttpClient {
 public:
  HttpClient(HttpLimits limits, std::shared_ptr<qarn_support::curl::Connections> connections)
      : limits_(limits), connections_(std::move(connections)) {}
  const HttpLimits& limits() const { return limits_; }
  // Shared with each request on its way, which may outlive the client.
  const std::shared_ptr<qarn_support::curl::Connections>& connections() const { return connections_; }

 private:
  HttpLimits limits_;
  std::shared_ptr<qarn_support::curl::Connections> connections_;
};

// One POST, addressed and given its headers by the transport. A header that
// carries the key is kept in a `Secret`, wiped when the request goes.
struct HttpRequest {
  std::string url;
  std::vector<std::string> headers;           // "Name: value"
  std::optional<qarn_core::Secret> key_header;  // "Name: value" holding the key
};

// The header line `lead` followed by the key ("x-api-key: ", "Authorization:
// Bearer "), kept in a `Secret` so no copy of the key is left behind.
qarn_core::Secret secret_header(std::string_view lead, std::string_view key);

// Sets up the process's TLS once and makes a client with `limits`.
loop_api::ChatResult<std::shared_ptr<const HttpClient>> http_client(HttpLimits limits = {});

// The address without surrounding white space and trailing slashes; refused
// unless it starts with "https://" or "http://".
loop_api::ChatResult<std::string> base(std::string_view address);

// True when `value` can be sent as a header value: no control character but
// the tab.
bool is_header_text(std::string_view value);
// Why a saved key with a control character is not sent.
inline constexpr std::string_view kKeyNotHeaderText = "The saved API key is not valid header text.";

// Sends `body` as JSON and gives the parsed answer. `key` is the key in use,
// for redaction only; it must outlive the call. Cancelling the call aborts
// the transfer.
boost::asio::awaitable<loop_api::ChatResult<nlohmann::json>> post_json(const HttpClient& client, HttpRequest request,
                                                                       nlohmann::json body,
                                                                       std::optional<std::string_view> key);

// One GET's answer as it came, whatever its status.
struct HttpReply {
  std::uint16_t status = 0;
  std::string body;  // as received, made valid UTF-8
};

// Sends a GET with the request's headers (a model listing). No answer is a
// `Request` error worded as `post_json` words it; any status is a reply.
boost::asio::awaitable<loop_api::ChatResult<HttpReply>> fetch(const HttpClient& client, HttpRequest request);

// "The API answered {status}: {detail}", the detail from "/error/message"
// or the first 300 characters of the body, the key replaced by "[redacted]".
loop_api::ChatError api_error(std::uint16_t status, std::string_view body, std::optional<std::string_view> key);

}  // namespace qarn_agent::providers
