// Why the back-end start failed, as the window says it, and whether trying
// again can end otherwise; and the library database's failures at start in
// words a person can act on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace qarn_core {
class Error;
}

namespace corvane {

struct StartFailure {
  std::string why;
  // A full disk, a folder made read-only or a library another program holds
  // can change while the window says so; a damaged or newer library, or a
  // start that failed after its services began, cannot.
  bool can_retry = true;

  StartFailure(std::string text, bool retry = true)  // NOLINT(google-explicit-constructor)
      : why(std::move(text)), can_retry(retry) {}
};

namespace start_failure {

// The database `doing` ("opened", "read") failed at start: a full disk names
// the folder and what is free; a damaged file
// names the file and says it was left as it was and what to do; anything
// else keeps the database's own text.
StartFailure database_failure(const qarn_core::Error& error, const std::filesystem::path& data_dir,
                              std::string_view doing);

}  // namespace start_failure
}  // namespace corvane
