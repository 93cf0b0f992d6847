// Running one front-end command through cmd-harness (tests/harness), the way
// the page calls it, and reading what the page would receive: the events
// sent while it ran and the answer.
#pragma once

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

#include "test_paths.hpp"

namespace corvane::testing {

struct HarnessRun {
  int status = -1;
  std::vector<std::string> lines;

  // The answer line ({"ok": true, "value": ...} or {"ok": false, "error":
  // ...}); null when the harness printed none.
  nlohmann::json answer() const {
    for (const auto& line : lines) {
      auto value = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
      if (value.is_object() && value.contains("ok")) return value;
    }
    return nullptr;
  }

  // The meeting ids of the "meeting://updated" events, in the order sent.
  std::vector<std::string> updated() const {
    std::vector<std::string> ids;
    for (const auto& line : lines) {
      auto value = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
      if (value.is_object() && value.value("event", "") == "meeting://updated") ids.push_back(value["payload"]["id"]);
    }
    return ids;
  }
};

inline std::string shell_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline HarnessRun run_harness(const std::filesystem::path& data_dir, std::string_view command,
                              std::string_view args) {
  std::string line = shell_quoted(qarn_test::from_test_program(CMD_HARNESS).string()) + " --data-dir " +
                     shell_quoted(data_dir.string()) + " " + std::string(command) + " " + shell_quoted(args);
  HarnessRun run;
  FILE* out = popen(line.c_str(), "r");
  if (!out) return run;
  std::string text;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, out)) text.append(buffer, n);
  run.status = pclose(out);
  for (auto piece : std::views::split(text, '\n'))
    if (!piece.empty()) run.lines.emplace_back(piece.begin(), piece.end());
  return run;
}

}  // namespace corvane::testing
