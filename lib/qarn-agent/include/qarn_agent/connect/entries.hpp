// The app's own server entries as read back from an agent application's
// configuration file, and what the writers are asked to put there. Entries
// named "orvek" (new setups) and "corvane" (older ones) are both the app's.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_agent/connect/client.hpp"

namespace qarn_agent::connect {

inline constexpr std::string_view kEntryName = "orvek";
inline constexpr std::string_view kOlderEntryName = "corvane";
// The order every reader and remover tries them in.
inline constexpr std::array<std::string_view, 2> kAppEntryNames = {kEntryName, kOlderEntryName};

struct Entry {
  std::string name;
  std::optional<std::string> command;
  std::vector<std::string> args;
  // Codex: the table has "default_tools_approval_mode"; always set for JSON.
  bool approval_mode_set = false;

  bool operator==(const Entry&) const = default;
};

// The outcome of reading one configuration file.
struct Read {
  enum class Kind { Missing, Entries, Failed };
  Kind kind = Kind::Missing;
  std::vector<Entry> entries;
  std::string message;  // Failed: why the file cannot be used
};

// One entry to write: its name and launch arguments.
struct PlannedEntry {
  std::string name;
  std::vector<std::string> args;
};
// Given the entries already there, which ones to write, in order.
using EntryPlan = std::function<std::vector<PlannedEntry>(const std::vector<Entry>& existing)>;

// Reads the app's entries of `client` from `path` for the status view.
Read read_entries(const std::filesystem::path& path, Client client);

}  // namespace qarn_agent::connect
