// What the server answers to each request method: the tools through the
// server, and the protocol's own requests the way MCP servers do.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "qarn_mcp/server/server.hpp"

namespace qarn_mcp::server {

// The answer to initialize: the server's information with the protocol
// version agreed, the client's when the server speaks it, else the newest.
Answer initialize(const McpServer& server, const nlohmann::json& params);

// The answer to any request once the connection has started.
// `repeated_argument` is a key the request's tool arguments hold twice.
Awaitable<Answer> answer_request(std::shared_ptr<const McpServer> server, std::string method,
                                 nlohmann::json params, std::optional<std::string> repeated_argument = std::nullopt);

}  // namespace qarn_mcp::server
