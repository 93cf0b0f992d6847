// The requests of the account sign-in and the door they go through. Every
// sign-in request is a POST with a JSON body; the account client holds the
// transport as a shared, replaceable object so a test can answer in the
// server's place.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "qarn_core/keys/seal.hpp"
#include "qarn_core/runtime/runtime.hpp"
#include "qarn_support/result.hpp"

namespace qarn_support::curl {
class Connections;  // libcurl's side, in the source
}  // namespace qarn_support::curl

namespace qarn_account::transport {

// Answers larger than this are not answers (the sign-in's are a few hundred
// bytes): a server that streams more is treated as unreachable.
inline constexpr std::size_t kMaxAnswerBytes = 65'536;
inline constexpr std::string_view kUserAgent = "Orvek/0.6.2 account";

struct Request {
  std::string url;
  // The account token; wiped when the request goes or the bearer is replaced.
  std::optional<qarn_core::Secret> bearer;
  std::optional<std::string> body;  // compact JSON

  // A POST of `value` as compact JSON, without a bearer.
  static Request post(std::string url, const nlohmann::json& value);
  static Request with_bearer(Request request, std::string_view token);
};

struct Response {
  std::uint16_t status = 0;
  std::string body;

  // The body when it is a JSON object, else an empty object.
  nlohmann::json json() const;
};

// No answer at all; the text never holds the address.
struct NetError {
  std::string text;
};

class Transport {
 public:
  virtual ~Transport() = default;
  virtual qarn_core::Awaitable<qarn_support::Result<Response, NetError>> send(Request request) = 0;
};

// HTTPS to the account server, kept for the transport's life so that polls
// reuse their connection. Connect time-out 10 s, 15 s for the whole
// exchange, no redirects followed, the system's certificates trusted.
class HttpTransport final : public Transport {
 public:
  // "Could not set up HTTPS: {}." when the client library cannot start.
  static qarn_support::Result<std::shared_ptr<HttpTransport>, NetError> create();
  ~HttpTransport() override;
  qarn_core::Awaitable<qarn_support::Result<Response, NetError>> send(Request request) override;

 private:
  explicit HttpTransport(std::shared_ptr<qarn_support::curl::Connections> connections)
      : connections_(std::move(connections)) {}
  std::shared_ptr<qarn_support::curl::Connections> connections_;
};

}  // namespace qarn_account::transport
