// An HTTPS client for GET requests that carry no credential: the
// self-updater reaches the update site with it. Redirects are never followed
// and an answer is never larger than the caller's limit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qarn_support/result.hpp"

namespace qarn_account::transport {

struct GetError {
  enum class Kind { RequestFailed, UnexpectedStatus, TooBig, WriterFailed };
  Kind kind;
  // The failure's text, without the address (RequestFailed, WriterFailed).
  std::string text;
  std::uint16_t status = 0;  // UnexpectedStatus only
};

// Takes each piece of the body; a text stops the transfer as the writer's
// failure.
using BodyWriter = std::function<std::optional<std::string>(std::string_view piece)>;

// Where a test's loopback server stands in for a real host: the certificate
// to trust, and a mapping of "host:port" to "127.0.0.1:port" as libcurl's
// connect-to rules take it. Never set by the program itself.
struct TestRoute {
  std::filesystem::path ca_file;
  std::string connect_to;
};

class PublicGet {
 public:
  // "Could not set up HTTPS: {}." when the client library cannot be set up.
  static qarn_support::Result<PublicGet, std::string> create(std::string user_agent,
                                                             std::optional<TestRoute> route = std::nullopt);

  // One GET, blocking the calling thread: connect time-out 10 s, at most 30 s
  // without a byte, `timeout_secs` in all. Only status 200 is an answer; a
  // stated or streamed body over `limit` stops as TooBig before the writer
  // sees the piece that passes it. Gives the number of body bytes.
  qarn_support::Result<std::uint64_t, GetError> get(const std::string& url, long timeout_secs, std::uint64_t limit,
                                                    const BodyWriter& write) const;

 private:
  struct Settings {
    std::string user_agent;
    std::optional<TestRoute> route;
  };
  explicit PublicGet(std::shared_ptr<const Settings> settings) : settings_(std::move(settings)) {}
  std::shared_ptr<const Settings> settings_;
};

}  // namespace qarn_account::transport
