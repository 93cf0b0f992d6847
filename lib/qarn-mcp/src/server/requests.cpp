#include "server/requests.hpp"

#include <algorithm>

#include "qarn_core/time/clock.hpp"
#include "qarn_mcp/prompts.hpp"
#include "qarn_mcp/resources.hpp"

namespace qarn_mcp::server {
namespace {

using nlohmann::json;

constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;

json info_object(const ServerInfo& info) {
  json out = {{"capabilities", info.capabilities}, {"serverInfo", {{"name", info.name}, {"version", info.version}}}};
  if (info.instructions) out["instructions"] = *info.instructions;
  return out;
}

Answer discover(const McpServer& server) {
  json out = info_object(server.get_info());
  auto& versions = out["supportedVersions"] = json::array();
  for (std::string_view version : kProtocolVersions) versions.push_back(std::string(version));
  return out;
}

// The request names the tool and may carry arguments. Arguments that are no
// object go to the tool layer as sent: its refusal names the tool, which an
// agent can act on.
Awaitable<Answer> call_tool(const McpServer& server, const json& params, std::optional<std::string> repeated) {
  auto name = params.find("name");
  if (name == params.end() || !name->is_string())
    co_return std::unexpected(RpcError{kInvalidParams, "tools/call needs the name of a tool."});
  json arguments = params.value("arguments", json(nullptr));
  std::string tool = name->get<std::string>();
  auto answer = server.call_tool(std::move(tool), std::move(arguments), std::move(repeated));
  co_return co_await std::move(answer);
}

// The request names the resource by its address.
Awaitable<Answer> read_resource(const McpServer& server, const json& params) {
  auto uri = params.is_object() ? params.find("uri") : params.end();
  if (uri == params.end() || !uri->is_string())
    co_return std::unexpected(RpcError{kInvalidParams, "resources/read needs the uri of a resource."});
  auto answer = server.read_resource(uri->get<std::string>());
  co_return co_await std::move(answer);
}

// The request names the prompt and may carry an arguments object.
Answer get_prompt(const json& params) {
  auto name = params.find("name");
  if (name == params.end() || !name->is_string())
    return std::unexpected(RpcError{kInvalidParams, "prompts/get needs the name of a prompt."});
  const json arguments = params.value("arguments", json(nullptr));
  if (!arguments.is_null() && !arguments.is_object())
    return std::unexpected(RpcError{kInvalidParams, "The arguments of prompts/get must be a JSON object."});
  auto prompt = prompts::get(name->get_ref<const std::string&>(), arguments, qarn_core::now_ms());
  if (!prompt) return std::unexpected(RpcError{kInvalidParams, std::move(prompt.error().message)});
  return std::move(*prompt);
}

}  // namespace

Answer initialize(const McpServer& server, const json& params) {
  const json requested = params.is_object() ? params.value("protocolVersion", json(nullptr)) : json(nullptr);
  if (!requested.is_string())
    return std::unexpected(RpcError{kInvalidParams, "initialize needs the client's protocolVersion."});
  const auto& wanted = requested.get_ref<const std::string&>();
  const bool known = std::ranges::find(kProtocolVersions, wanted) != kProtocolVersions.end();
  json out = info_object(server.get_info());
  out["protocolVersion"] = known ? wanted : std::string(kProtocolVersions.back());
  return out;
}

Awaitable<Answer> answer_request(std::shared_ptr<const McpServer> server, std::string method, json params,
                                 std::optional<std::string> repeated_argument) {
  if (method == "tools/call") {
    auto answer = call_tool(*server, params, std::move(repeated_argument));
    co_return co_await std::move(answer);
  }
  if (method == "initialize") co_return initialize(*server, params);
  if (method == "ping") co_return json::object();
  if (method == "tools/list") co_return server->list_tools();
  if (method == "resources/templates/list") co_return resources::templates();
  if (method == "resources/list") {
    auto answer = server->list_resources();
    co_return co_await std::move(answer);
  }
  if (method == "resources/read") {
    auto answer = read_resource(*server, params);
    co_return co_await std::move(answer);
  }
  if (method == "prompts/list") co_return prompts::list();
  if (method == "prompts/get") co_return get_prompt(params);
  if (method == "server/discover") co_return discover(*server);
  if (method == "completion/complete") co_return json{{"completion", {{"values", json::array()}}}};
  co_return std::unexpected(RpcError{kMethodNotFound, method});
}

}  // namespace qarn_mcp::server
