// Running a helper program to its end: the settings-page opener of the
// permission commands and of dictation's permissions. The program is found
// on PATH, reads nothing and writes nothing (its standard input and output
// are /dev/null; its standard error stays the caller's).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qarn_support/result.hpp"

namespace qarn_support {

// Starts `program` with `args` and waits for it to exit with status 0;
// otherwise says why, as logs put it: the system's message when it could not
// be started, else "exit 1", "exit signal 15" or "exit status N".
Result<void, std::string> run_to_success(std::string_view program, const std::vector<std::string>& args);

}  // namespace qarn_support
