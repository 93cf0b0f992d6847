// The MCP server of `corvane mcp`: JSON-RPC 2.0, one message a line, on the
// process's standard input and output, for one agent over one connection.
// The server answers the tool requests through the tool layer on the shared
// agent store, and the protocol's own requests (initialize, ping, ...) the
// way every MCP server does. A failing request never ends serving: it is
// answered on the protocol.
//
// Tool calls run on the process's blocking pool, never on the two worker
// threads that read and answer, so slow database work stalls neither the
// connection nor other requests; their store work serialises on the store's
// one connection.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "qarn_mcp/tools/tools.hpp"
#include "qarn_support/result.hpp"

namespace qarn_mcp::server {

template <class T>
using Awaitable = boost::asio::awaitable<T>;

// Why serving failed; shown as it stands.
struct ServeError {
  std::string message;
};

// The protocol versions the server speaks. A client asking for one of them
// gets it; any other client is offered the newest, the last here.
inline constexpr std::array<std::string_view, 5> kProtocolVersions = {"2024-11-05", "2025-03-26", "2025-06-18",
                                                                      "2025-11-25", "2026-07-28"};

inline constexpr std::string_view kServerName = "corvane";
// The desktop program's version: the server is that program in another mode.
inline constexpr std::string_view kServerVersion = "0.6.2";

// A JSON-RPC error answer: code and message, no data.
struct RpcError {
  int code = 0;
  std::string message;
  friend bool operator==(const RpcError&, const RpcError&) = default;
};

// The answer to one request: its result object or an error.
using Answer = qarn_support::Result<nlohmann::json, RpcError>;

// What the server announces when a client initialises.
struct ServerInfo {
  std::string name;
  std::string version;
  nlohmann::json capabilities;
  std::optional<std::string> instructions;
};

class McpServer {
 public:
  using ToolCall = std::function<tools::Result<>(const store::McpStore& store, std::string_view agent,
                                                 std::string_view name, const nlohmann::json& arguments)>;

  // The server over the store with the tool layer's tools; every call runs in
  // the name of `agent`.
  static std::shared_ptr<const McpServer> create(std::shared_ptr<const store::McpStore> store, std::string agent);
  // The same with other tools in place of the tool layer's.
  static std::shared_ptr<const McpServer> create(std::shared_ptr<const store::McpStore> store, std::string agent,
                                                 std::vector<tools::ToolDef> defs, ToolCall call);

  ServerInfo get_info() const;

  // The tools/list result: every tool in one page, made once.
  const nlohmann::json& list_tools() const { return tools_; }

  // Runs one tool on the blocking pool. A value is a tool result holding its
  // pretty JSON; a tool's own failure is a tool result flagged as an error
  // holding the message; only an unknown tool (-32602) and a call whose work
  // stopped (-32603) are errors of the request. `repeated_key` is a key the
  // arguments held twice in the request's text: a listed tool refuses the
  // call as the argument reader would, before anything runs.
  Awaitable<Answer> call_tool(std::string name, nlohmann::json arguments,
                              std::optional<std::string> repeated_key = std::nullopt) const;

  // resources/list and resources/read of the meeting resource, on the
  // blocking pool like tool calls; a work that stopped is -32603.
  Awaitable<Answer> list_resources() const;
  Awaitable<Answer> read_resource(std::string uri) const;

  McpServer(std::shared_ptr<const store::McpStore> store, std::string agent, std::vector<tools::ToolDef> defs,
            ToolCall call);

 private:
  // Whether tools/list holds a tool of this name.
  bool lists(std::string_view name) const;

  nlohmann::json tools_;
  std::shared_ptr<const store::McpStore> store_;
  std::string agent_;
  ToolCall call_;
};

// Serves the server on two descriptors (which it duplicates, leaving the
// caller's open) until the input ends or the connection fails, then waits for
// the requests still being answered. The connection starts with the agent's
// initialize request; a first message that is missing or anything else is
// the failure "The MCP connection could not start: {}.".
Awaitable<qarn_support::Result<void, ServeError>> serve(std::shared_ptr<const McpServer> server, int input_fd,
                                                        int output_fd);

// `serve` over standard input and output.
Awaitable<qarn_support::Result<void, ServeError>> serve_stdio(std::shared_ptr<const store::McpStore> store,
                                                              std::string agent);

}  // namespace qarn_mcp::server
