#include <algorithm>

#include <fmt/core.h>

#include "qarn_mcp/cli.hpp"
#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_mcp::cli {
namespace {

using Refusal = std::unexpected<std::string>;

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Applies one option's value; the text of the refusal when it is not usable.
qarn_support::Result<void, std::string> apply(CommandLine& line, std::string_view option, const std::string& value) {
  if (option == "--data-dir") {
    line.data_dir = value;
  } else if (option == "--agent") {
    const std::string_view agent = qarn_support::trim(value);
    // The name is stored beside what the agent writes and shown on the page.
    if (qarn_support::holds_control(agent)) return Refusal(std::string("The agent name holds a control character."));
    if (qarn_support::first_chars(agent, kMaxAgentChars).size() != agent.size())
      return Refusal(fmt::format("The agent name can be at most {} characters.", kMaxAgentChars));
    line.agent = std::string(agent);
  } else {
    const std::string_view claim = qarn_support::trim(value);
    if (claim.size() > kMaxClaimBytes || !std::ranges::all_of(claim, is_ascii_alnum))
      return Refusal(fmt::format("The claim is not usable. {}", kUsage));
    line.claim = std::string(claim);
  }
  return {};
}

}  // namespace

qarn_support::Result<CommandLine, std::string> parse_args(std::span<const std::string> args) {
  CommandLine line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string option = arg;
    std::optional<std::string> value;
    if (arg.starts_with("--")) {
      if (auto equals = arg.find('='); equals != std::string::npos) {
        option = arg.substr(0, equals);
        value = arg.substr(equals + 1);
      }
    }
    if (option != "--data-dir" && option != "--agent" && option != "--claim")
      return Refusal(fmt::format("Unknown option {}. {}", option, kUsage));
    // Without an inline value the next argument is the value, even one that
    // looks like an option; an empty inline value does not reach for it.
    if (!value && i + 1 < args.size()) value = args[++i];
    if (!value || qarn_support::trim(*value).empty())
      return Refusal(fmt::format("{} needs a value. {}", option, kUsage));
    QARN_CHECK(apply(line, option, *value));
  }
  return line;
}

}  // namespace qarn_mcp::cli
