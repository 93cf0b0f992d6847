// The data folder as the desktop program takes it at start: a folder it can
// write, kept private, and used by one desktop program at a time. The
// headless MCP server shares the library with a running desktop program and
// takes no lock.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "qarn_support/result.hpp"

namespace corvane::library_folder {

inline constexpr std::string_view kTarget = "corvane::library";
inline constexpr std::string_view kLockFile = "corvane.lock";

// Creates a missing folder (private, as everything the program makes) and
// refuses a folder or database the program cannot write, with a sentence
// that names it. A folder that other users can read is used as it is, and
// the log says so once.
qarn_support::Result<void, std::string> check(const std::filesystem::path& data_dir);

// The exclusive lock on the library, held while it lives.
class Lock {
 public:
  explicit Lock(int fd) : fd_(fd) {}
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  ~Lock();

 private:
  int fd_;
};

// Takes the lock on kLockFile in the folder. A library that another desktop
// program holds, in this login session or another, is refused as in use.
qarn_support::Result<std::shared_ptr<Lock>, std::string> lock(const std::filesystem::path& data_dir);

}  // namespace corvane::library_folder
