// Starting a program that outlives this process: a session of its own,
// nothing on its standard streams, never waited for.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane::updater {

// None when it started, else the error's text. `environment` holds
// "NAME=value" entries; none passes this process's own.
std::optional<std::string> start_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                                          const std::optional<std::vector<std::string>>& environment = std::nullopt);

}  // namespace corvane::updater
