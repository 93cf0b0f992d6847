#include "server/messages.hpp"

namespace qarn_mcp::server {
namespace {

using nlohmann::json;

constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;

bool usable_id(const json& id) { return id.is_string() || id.is_number_integer(); }

Malformed invalid(json id) { return {usable_id(id) ? std::move(id) : json(nullptr), {kInvalidRequest, "Invalid Request"}}; }

std::string line_of(const json& message) {
  return message.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace

Incoming read_message(std::string_view line) {
  json message = json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded()) return Malformed{nullptr, {kParseError, "Parse error"}};
  if (!message.is_object()) return invalid(nullptr);
  const json id = message.value("id", json(nullptr));
  if (message.value("jsonrpc", json(nullptr)) != "2.0") return invalid(id);

  auto method = message.find("method");
  if (method == message.end()) {
    if (message.contains("id") && (message.contains("result") || message.contains("error"))) return Reply{};
    return invalid(id);
  }
  if (!method->is_string()) return invalid(id);
  json params = message.value("params", json(nullptr));
  if (!message.contains("id")) return Notification{method->get<std::string>(), std::move(params)};
  if (!usable_id(id)) return invalid(id);
  return Request{id, method->get<std::string>(), std::move(params)};
}

std::string result_line(const json& id, const json& result) {
  return line_of({{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
}

std::string error_line(const json& id, const RpcError& error) {
  return line_of({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", error.code}, {"message", error.message}}}});
}

}  // namespace qarn_mcp::server
