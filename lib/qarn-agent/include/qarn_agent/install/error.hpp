// The failure of an install or skill-file step: one sentence for the person.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "qarn_support/result.hpp"

namespace qarn_agent::install {

struct Error {
  enum class Kind { Files, Config, ClaudeProgram };
  Kind kind = Kind::Files;
  std::string message;

  const std::string& display() const { return message; }
};

template <class T>
using InstallResult = qarn_support::Result<T, Error>;

// "Could not {verb} {path}: {error}."
Error io_err(std::string_view verb, const std::filesystem::path& path, const std::error_code& error);

}  // namespace qarn_agent::install
