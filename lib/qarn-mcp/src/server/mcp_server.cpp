#include <algorithm>

#include <fmt/core.h>

#include "qarn_mcp/instructions.hpp"
#include "qarn_mcp/server/server.hpp"
#include "qarn_support/blocking.hpp"

namespace qarn_mcp::server {
namespace {

using nlohmann::json;

// The hints an agent reads about a tool. No tool reaches beyond the library.
json annotations(tools::ToolEffect effect) {
  switch (effect) {
    case tools::ToolEffect::ReadOnly: return {{"readOnlyHint", true}, {"openWorldHint", false}};
    case tools::ToolEffect::Write:
      return {{"readOnlyHint", false}, {"destructiveHint", false}, {"idempotentHint", false}, {"openWorldHint", false}};
    case tools::ToolEffect::IdempotentWrite:
      return {{"readOnlyHint", false}, {"destructiveHint", false}, {"idempotentHint", true}, {"openWorldHint", false}};
  }
  return json::object();
}

json tool_object(const tools::ToolDef& def) {
  return {{"name", def.name},
          {"description", def.description},
          {"inputSchema", def.input_schema.is_object() ? def.input_schema : json::object()},
          {"annotations", annotations(def.effect)}};
}

// Two spaces a level; object keys come out sorted because the JSON object
// keeps them so. A text that is not UTF-8 cannot be written as it is: the
// compact form with such bytes replaced is used then, so the writer's
// failure never escapes the request.
std::string pretty(const json& value) {
  try {
    return value.dump(2);
  } catch (const json::exception&) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
  }
}

json tool_result(std::string text, bool is_error) {
  return {{"content", json::array({{{"type", "text"}, {"text", std::move(text)}}})}, {"isError", is_error}};
}

}  // namespace

McpServer::McpServer(std::shared_ptr<const store::McpStore> store, std::string agent,
                     std::vector<tools::ToolDef> defs, ToolCall call)
    : tools_({{"tools", json::array()}}), store_(std::move(store)), agent_(std::move(agent)), call_(std::move(call)) {
  for (const auto& def : defs) tools_["tools"].push_back(tool_object(def));
}

std::shared_ptr<const McpServer> McpServer::create(std::shared_ptr<const store::McpStore> store, std::string agent) {
  return create(std::move(store), std::move(agent), tools::list(), &tools::call);
}

std::shared_ptr<const McpServer> McpServer::create(std::shared_ptr<const store::McpStore> store, std::string agent,
                                                   std::vector<tools::ToolDef> defs, ToolCall call) {
  return std::make_shared<const McpServer>(std::move(store), std::move(agent), std::move(defs), std::move(call));
}

bool McpServer::lists(std::string_view name) const {
  const auto& listed = tools_.at("tools");
  return std::ranges::any_of(listed, [&](const json& tool) { return tool.at("name") == name; });
}

ServerInfo McpServer::get_info() const {
  // No list ever changes while serving, so no capability offers change
  // notifications.
  return {std::string(kServerName), std::string(kServerVersion),
          {{"tools", json::object()}, {"prompts", json::object()}, {"resources", json::object()}},
          fmt::format("{} {}", kOverview, kIdentityRule)};
}

Awaitable<Answer> McpServer::call_tool(std::string name, json arguments,
                                       std::optional<std::string> repeated_key) const {
  if (repeated_key && lists(name))
    co_return tool_result(
        fmt::format("The arguments for {} are not valid: duplicate field `{}`.", name, *repeated_key), true);
  // The work owns copies of everything it uses: once started on the pool it
  // runs to its end even if the request is cancelled or the agent leaves.
  auto work = [store = store_, agent = agent_, call = call_, name, arguments = std::move(arguments)] {
    return call(*store, agent, name, arguments);
  };
  auto outcome = co_await qarn_support::blocking(std::move(work));
  if (!outcome) co_return std::unexpected(RpcError{-32603, fmt::format("The tool call stopped: {}.", outcome.error().what)});
  auto& result = *outcome;
  if (result) co_return tool_result(pretty(*result), false);
  if (result.error().kind() == tools::ToolError::Kind::UnknownTool)
    co_return std::unexpected(RpcError{-32602, result.error().message()});
  co_return tool_result(result.error().message(), true);
}

}  // namespace qarn_mcp::server
