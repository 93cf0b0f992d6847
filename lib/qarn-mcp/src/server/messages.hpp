// JSON-RPC 2.0 messages as lines: what one line from the agent is, and the
// lines the server writes back.
#pragma once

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

Incoming read_message(std::string_view line);

// One message line each, ending in a line break. Texts that are not UTF-8
// are written with such bytes replaced, so writing never fails.
std::string result_line(const nlohmann::json& id, const nlohmann::json& result);
std::string error_line(const nlohmann::json& id, const RpcError& error);

}  // namespace qarn_mcp::server
