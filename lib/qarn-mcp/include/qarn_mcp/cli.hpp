// `corvane mcp [--data-dir <dir>] [--agent <name>] [--claim <claim>]`: from
// the arguments to the first request. Reads the command line, opens the agent
// store on the data folder, fits it with the hand-off lease through the
// caller's hook, and serves it over standard input and output until the agent
// goes away. Standard output carries protocol messages only; every failure is
// one line on standard error.
//
// Exit codes: 0 when the agent closed the connection, 1 when the store, the
// run time or serving failed, 2 for an argument error or no data folder.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qarn_mcp/store/store.hpp"
#include "qarn_support/result.hpp"

namespace qarn_mcp::cli {

inline constexpr std::string_view kUsage = "Usage: corvane mcp [--data-dir <dir>] [--agent <name>] [--claim <claim>]";
inline constexpr std::string_view kDefaultAgent = "agent";
// Characters (Unicode scalar values), counted after trimming.
inline constexpr std::size_t kMaxAgentChars = 64;
// Bytes after trimming, every one an ASCII letter or digit.
inline constexpr std::size_t kMaxClaimBytes = 64;

// Each option absent until seen; a later occurrence replaces an earlier one.
struct CommandLine {
  std::optional<std::string> data_dir;  // exactly as given
  std::optional<std::string> agent;     // trimmed
  std::optional<std::string> claim;     // trimmed
  friend bool operator==(const CommandLine&, const CommandLine&) = default;
};

// The options, or the one line that tells what is wrong. Values come inline
// ("--agent=name") or as the next argument, whatever that looks like; each is
// checked when its option is met.
qarn_support::Result<CommandLine, std::string> parse_args(std::span<const std::string> args);

// Gives the store to serve: the opened store fitted as the program needs
// (the desktop program's hook adds the cross-device hand-off lease).
using StoreHook = std::function<store::CoreStore(store::CoreStore store, const std::filesystem::path& data_dir)>;

// Runs the sub-command with the arguments after "mcp"; returns the exit code.
int main_with(std::span<const std::string> args, const StoreHook& hook);

}  // namespace qarn_mcp::cli
