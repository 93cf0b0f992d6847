// JSON-RPC 2.0 messages as lines: what one line from the agent is, and the
// lines the server writes back.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "qarn_mcp/server/server.hpp"

namespace qarn_mcp::server {

// A request: it gets exactly one answer carrying its id.
struct Request {
  nlohmann::json id;
  std::string method;
  nlohmann::json params;  // null when the request has none
  // The first key written twice in one object inside params.arguments. The
  // JSON value keeps only one copy, so the tool layer could not see it.
  std::optional<std::string> repeated_argument;
};

// A notification: no id, never answered.
struct Notification {
  std::string method;
  nlohmann::json params;
};

// An answer to a request of ours. The server sends none, so these are
// dropped.
struct Reply {};

// A line that is no valid message: answered with `error`, under the line's
// id when one could be read, else under null.
struct Malformed {
  nlohmann::json id;
  RpcError error;
};

using Incoming = std::variant<Request, Notification, Reply, Malformed>;

// The longest line the server reads, line break excluded, as the speech
// engine caps its own: a longer one is refused before it is held whole, and
// the rest of it is skipped.
inline constexpr std::size_t kMaxLineBytes = 64ull * 1024 * 1024;

// A message nested deeper than the server takes is Malformed, refused before
// anything recursive touches it.
Incoming read_message(std::string_view line);

// The refusal of a line longer than kMaxLineBytes, of which `start` is what
// was kept: under its id when the start holds one.
Malformed too_long(std::string_view start);

// One message line each, ending in a line break. Texts that are not UTF-8
// are written with such bytes replaced, so writing never fails.
std::string result_line(const nlohmann::json& id, const nlohmann::json& result);
std::string error_line(const nlohmann::json& id, const RpcError& error);

}  // namespace qarn_mcp::server
