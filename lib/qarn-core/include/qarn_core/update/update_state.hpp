// What the self-updater remembers across restarts, kept in
// "update-state.json" directly in the data folder: an install in progress, a
// version that failed to install, a refused archive and a version waiting for
// the user. Each user loads the file, changes one thing and saves it at once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "qarn_core/update/feed.hpp"
#include "qarn_core/update/version.hpp"
#include "qarn_support/result.hpp"

namespace qarn_core::update {

inline constexpr std::string_view kUpdateStateFile = "update-state.json";

struct Installing {
  std::string from;
  std::string to;
  bool operator==(const Installing&) const = default;
};

struct Rejected {
  std::string version;
  std::string sha256;
  std::string reason;
  bool operator==(const Rejected&) const = default;
};

// What settle_after_start found about the recorded install.
struct Outcome {
  enum class Kind { Updated, NotUpdated };
  Kind kind;
  // The running version (Updated) or the "to" text (NotUpdated).
  std::string version;
  bool operator==(const Outcome&) const = default;
};

struct UpdateState {
  std::optional<Installing> installing;
  std::optional<std::string> failed;
  std::optional<Rejected> rejected;
  std::optional<std::string> held;

  // A missing or unreadable file is the empty state; a file that is not a
  // state is logged at warning level and is the empty state too.
  static UpdateState load(const std::filesystem::path& path);
  // Writes "<path>.tmp", flushes it to the disk and renames it over `path`.
  qarn_support::Result<void, std::error_code> save(const std::filesystem::path& path) const;

  // Run once at each start: takes `installing` out and tells whether that
  // install came up.
  std::optional<Outcome> settle_after_start(const Version& running);
  std::optional<Version> held_version() const;
  // Drops a refusal or a hold that the running version has overtaken.
  bool forget_installed(const Version& running);
  bool is_failed(const Version& version) const;
  std::optional<Rejected> rejected_for(const Feed& feed) const;

  bool operator==(const UpdateState&) const = default;
};

}  // namespace qarn_core::update
