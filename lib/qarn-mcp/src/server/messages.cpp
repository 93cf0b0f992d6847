#include "server/messages.hpp"

#include <functional>
#include <set>
#include <vector>

#include <fmt/core.h>

#include "qarn_import/json_reader.hpp"

namespace qarn_mcp::server {
namespace {

using nlohmann::json;

constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;

bool usable_id(const json& id) { return id.is_string() || id.is_number_integer(); }

Malformed invalid(json id) { return {usable_id(id) ? std::move(id) : json(nullptr), {kInvalidRequest, "Invalid Request"}}; }

// How deep arrays and objects may nest in one message, the message itself
// being the first level. Real requests stay within a handful; a parsed value
// is copied and compared level by level on the worker's stack, so a line of
// many thousand brackets would overflow it.
constexpr int kMaxNesting = 64;

// Whether the brackets outside strings nest deeper than the limit. The
// parser opens a level exactly where this count rises and stops at its first
// error, so a line that passes never takes the parser deeper, valid or not.
bool nests_too_deep(std::string_view line) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : line) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxNesting) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

// The top-level "id" of a message that is not parsed whole (too deep, or only
// its start kept), so that its refusal still reaches the request waiting for
// it. Read without building the value, and only as far as the text allows.
json leading_id(std::string_view text) {
  qarn_import::json::Reader reader(text);
  json id = nullptr;
  if (!reader.begin_object()) return id;
  while (auto key = reader.next_key()) {
    if (*key != "id") {
      reader.skip();
      continue;
    }
    if (reader.peek() == qarn_import::json::Reader::Kind::String) {
      if (auto text_id = reader.read_string()) id = std::move(*text_id);
    } else if (reader.peek() == qarn_import::json::Reader::Kind::Number) {
      if (auto number = reader.read_number_text()) id = json::parse(*number, nullptr, false);
    } else {
      reader.skip();
    }
  }
  return usable_id(id) ? id : json(nullptr);
}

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
  if (nests_too_deep(line))
    return Malformed{leading_id(line),
                     {kInvalidRequest, fmt::format("Invalid Request: the message nests deeper than {} levels",
                                                   kMaxNesting)}};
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

Malformed too_long(std::string_view start) {
  return {leading_id(start),
          {kInvalidRequest, fmt::format("Invalid Request: the line is longer than {} bytes", kMaxLineBytes)}};
}

std::string result_line(const json& id, const json& result) {
  return line_of({{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
}

std::string error_line(const json& id, const RpcError& error) {
  return line_of({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", error.code}, {"message", error.message}}}});
}

}  // namespace qarn_mcp::server
