// Running helper programs: to their end (the folder and browser openers), or
// started and left to run on their own (the desktop's settings program). The
// program is found on PATH, reads nothing and writes nothing (its standard
// input and output are /dev/null; its standard error stays the caller's).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_support/result.hpp"

namespace qarn_support {

// Starts `program` with `args` and waits for it to exit with status 0;
// otherwise says why, as logs put it: the system's message when it could not
// be started, else "exit 1", "exit signal 15" or "exit status N".
Result<void, std::string> run_to_success(std::string_view program, const std::vector<std::string>& args);

// The first executable file called `name` in the folders of PATH; none when
// no folder has one.
std::optional<std::filesystem::path> find_on_path(std::string_view name);

// Starts the program at `path` with `args` in a session of its own and does
// not wait for it: it is not this program's child, so it outlives this program
// and leaves no zombie behind. Nothing of ours stays open in it and its
// signals start at their defaults. The system's message when it could not be
// started.
Result<void, std::string> start_detached(const std::filesystem::path& path, const std::vector<std::string>& args);

}  // namespace qarn_support
