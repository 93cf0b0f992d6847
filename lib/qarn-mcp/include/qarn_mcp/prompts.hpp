// The five prompts of `corvane mcp`: ready-made requests an MCP client can
// offer the user. Getting one builds a single user message that walks the
// agent through the tools to call and ends with the identity rule. Prompts
// read nothing and change nothing, so they need no store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "qarn_support/result.hpp"

namespace qarn_mcp::prompts {

struct Arg {
  std::string_view name;
  std::string_view description;
  bool required = false;
};

struct Def {
  std::string_view name;
  std::string_view title;
  std::string_view description;
  std::vector<Arg> arguments;
};

// Why a prompt cannot be built; the server answers it as invalid params
// (-32602) with the message.
struct PromptError {
  std::string message;
  friend bool operator==(const PromptError&, const PromptError&) = default;
};

template <class T>
using Result = qarn_support::Result<T, PromptError>;

// The checked arguments of one request: argument name and its text with
// white space runs made single blanks.
class Args {
 public:
  void add(std::string_view name, std::string value) { values_.emplace_back(name, std::move(value)); }
  std::optional<std::string> get(std::string_view name) const;

  // The start of the window as ISO 8601 text: `since` when given, else
  // seven days before `now_ms`.
  Result<std::string> since(std::int64_t now_ms) const;

 private:
  std::vector<std::pair<std::string, std::string>> values_;
};

// The prompts in listing order.
const std::vector<Def>& defs();

// The prompts/list result: {"prompts": [...]}.
nlohmann::json list();

// The prompts/get result: the prompt's description and one user message.
// `arguments` is the request's object, or null when it has none.
Result<nlohmann::json> get(std::string_view name, const nlohmann::json& arguments, std::int64_t now_ms);

// The body of prep_for_meeting_with for a person's name.
std::string prep_for_meeting_with(std::string_view person);

}  // namespace qarn_mcp::prompts
