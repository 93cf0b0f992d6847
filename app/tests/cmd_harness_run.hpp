// Running one front-end command through cmd-harness (tests/harness), the way
// the page calls it, and reading what the page would receive: the events
// sent while it ran and the answer.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

#include "file_text.hpp"
#include "shell_quote.hpp"
#include "test_paths.hpp"

namespace corvane::testing {

struct HarnessRun {
  int status = -1;
  std::vector<std::string> lines;
  // What it logged, one "LEVEL target: message" line each.
  std::vector<std::string> log;

  // The log lines that contain `part`.
  std::vector<std::string> log_matching(std::string_view part) const {
    std::vector<std::string> out;
    for (const auto& line : log)
      if (line.find(part) != std::string::npos) out.push_back(line);
    return out;
  }

  // The answer line ({"ok": true, "value": ...} or {"ok": false, "error":
  // ...}); null when the harness printed none.
  nlohmann::json answer() const {
    auto all = answers();
    return all.empty() ? nlohmann::json(nullptr) : all.front();
  }

  // Every answer line, one per command, in the order the commands ran.
  std::vector<nlohmann::json> answers() const {
    std::vector<nlohmann::json> out;
    for (const auto& line : lines) {
      auto value = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
      if (value.is_object() && value.contains("ok")) out.push_back(std::move(value));
    }
    return out;
  }

  // The payloads of the events called `name`, in the order sent.
  std::vector<nlohmann::json> events(std::string_view name) const {
    std::vector<nlohmann::json> out;
    for (const auto& line : lines) {
      auto value = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
      if (value.is_object() && value.value("event", "") == name) out.push_back(value["payload"]);
    }
    return out;
  }

  // The meeting ids of the "meeting://updated" events, in the order sent.
  std::vector<std::string> updated() const {
    std::vector<std::string> ids;
    for (const auto& payload : events("meeting://updated")) ids.push_back(payload["id"]);
    return ids;
  }
};

inline std::vector<std::string> text_lines(std::string_view text) {
  std::vector<std::string> lines;
  for (auto piece : std::views::split(text, '\n'))
    if (!piece.empty()) lines.emplace_back(piece.begin(), piece.end());
  return lines;
}

// Several commands in one run of the harness: `steps` holds pairs of a
// command and its JSON arguments, or of "--wait-ms" and a number. `prefix` is
// a shell command the harness runs under, such as an environment ("env
// PATH=...") or a session bus of its own ("dbus-run-session --").
inline HarnessRun run_harness_steps(const std::filesystem::path& data_dir, const std::vector<std::string>& steps,
                                    std::string_view prefix = {}) {
  char log_name[] = "/tmp/cmd-harness-log-XXXXXX";
  const int log_fd = mkstemp(log_name);
  if (log_fd < 0) return {};
  close(log_fd);
  std::string line = std::string(prefix) + " " +
                     qarn_test::shell_quoted(qarn_test::from_test_program(CMD_HARNESS).string()) + " --data-dir " +
                     qarn_test::shell_quoted(data_dir.string());
  for (const auto& step : steps) line += " " + qarn_test::shell_quoted(step);
  line += " 2>" + qarn_test::shell_quoted(log_name);
  HarnessRun run;
  if (FILE* out = popen(line.c_str(), "r")) {
    std::string text;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, out)) text.append(buffer, n);
    run.status = pclose(out);
    run.lines = text_lines(text);
  }
  run.log = text_lines(qarn_test::file_text(log_name));
  unlink(log_name);
  return run;
}

// One command.
inline HarnessRun run_harness(const std::filesystem::path& data_dir, std::string_view command, std::string_view args,
                              std::string_view prefix = {}) {
  return run_harness_steps(data_dir, {std::string(command), std::string(args)}, prefix);
}

}  // namespace corvane::testing
