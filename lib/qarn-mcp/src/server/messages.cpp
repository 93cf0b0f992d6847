#include "server/messages.hpp"

#include <functional>
#include <set>
#include <vector>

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

// Watches the parser for a key repeated inside the arguments of a request
// ("params" then "arguments" from the top), at any depth below them.
class RepeatedArgumentWatch {
 public:
  bool operator()(int /*depth*/, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start: frames_.push_back({true, {}, {}}); break;
      case json::parse_event_t::array_start: frames_.push_back({false, {}, {}}); break;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        if (!frames_.empty()) frames_.pop_back();
        break;
      case json::parse_event_t::key: note_key(parsed.get<std::string>()); break;
      case json::parse_event_t::value: break;
    }
    return true;
  }

  const std::optional<std::string>& repeated() const { return repeated_; }

 private:
  struct Frame {
    bool object;
    std::set<std::string> keys;
    std::string current;
  };

  void note_key(std::string key) {
    if (frames_.empty()) return;
    Frame& frame = frames_.back();
    if (!repeated_ && inside_arguments() && frame.keys.contains(key)) repeated_ = key;
    frame.keys.insert(key);
    frame.current = std::move(key);
  }

  // The open frames run: the message, params, arguments, then anything.
  bool inside_arguments() const {
    return frames_.size() >= 3 && frames_[0].object && frames_[0].current == "params" && frames_[1].object &&
           frames_[1].current == "arguments";
  }

  std::vector<Frame> frames_;
  std::optional<std::string> repeated_;
};

}  // namespace

Incoming read_message(std::string_view line) {
  RepeatedArgumentWatch watch;
  json message = json::parse(line, std::ref(watch), /*allow_exceptions=*/false);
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
  return Request{id, method->get<std::string>(), std::move(params), watch.repeated()};
}

std::string result_line(const json& id, const json& result) {
  return line_of({{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
}

std::string error_line(const json& id, const RpcError& error) {
  return line_of({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", error.code}, {"message", error.message}}}});
}

}  // namespace qarn_mcp::server
