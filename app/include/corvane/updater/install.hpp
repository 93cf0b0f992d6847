// Putting a staged update in the running app's place: where the app lives and
// whether it may replace itself, the swap with its rollback, and the clean-up
// of what an install leaves beside the app. The app is the folder Orvek.app
// holding Contents/MacOS/corvane; the whole folder is replaced at once.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "qarn_core/update/version.hpp"
#include "qarn_support/result.hpp"

namespace corvane::updater::sys {

// Why an install failed. `AppManagement` is the one refusal the user can lift
// by changing a file permission in the install folder; staged_intact tells
// whether the staged update is still in its version folder and can be
// installed later.
struct LaunchError {
  struct Other {
    std::string text;  // a clause
  };
  struct AppManagement {
    std::error_code error;
    bool staged_intact = false;
  };
  std::variant<Other, AppManagement> value;

  std::string text() const;
};

// Seconds since the user's last input, or none when unknown (no display).
std::optional<double> user_idle();
// The display layer tells the updater how to read the idle time.
void set_user_idle_source(std::function<std::optional<double>()> source);

}  // namespace corvane::updater::sys

namespace corvane::updater::mac {

// The bundle that holds a program at <bundle>.app/Contents/MacOS/<program>.
std::optional<std::filesystem::path> bundle_of(const std::filesystem::path& program);
// Whether this account may write at the path.
bool writable(const std::filesystem::path& path);
// The running app's bundle when this copy may replace itself, else why not.
qarn_support::Result<std::filesystem::path, std::string> running_bundle();
std::optional<std::string> ready_to_install();

}  // namespace corvane::updater::mac

namespace corvane::updater::mac_install {

inline constexpr std::string_view kNewSuffix = ".update-new";
inline constexpr std::string_view kBackupSuffix = ".update-backup";
// The variables the after-update helper passes on to the new version.
inline constexpr std::string_view kForwardedEnvironment[] = {"CORVANE_DATA_DIR"};

// "." + the bundle's folder name + suffix, beside the bundle.
std::filesystem::path sibling(const std::filesystem::path& bundle, std::string_view suffix);
// Swaps the two entries in one step.
std::error_code exchange(const std::filesystem::path& first, const std::filesystem::path& second);
// Copies the entries of `source` into the existing folder `target`, links as
// links, permissions masked with 0o777.
std::error_code copy_entries(const std::filesystem::path& source, const std::filesystem::path& target);
// Whether something was there and is now removed; a link is removed itself.
qarn_support::Result<bool, std::error_code> remove_any(const std::filesystem::path& path);
void remove_logged(const std::filesystem::path& path);
// Removes the copies an earlier install left beside the bundle.
void remove_leftovers(const std::filesystem::path& bundle);

// What an install does to the system, so tests can put faults in its way.
struct InstallSystem {
  std::function<qarn_support::Result<std::filesystem::path, std::string>()> running_bundle;
  std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&)> rename;
  std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&)> exchange;
  std::function<bool(const std::filesystem::path&)> writable;
  // Nothing when the bundle is the expected version, else why not (a clause).
  std::function<std::optional<std::string>(const std::filesystem::path& bundle, const qarn_core::update::Version&)>
      check;
  // Starts the new program as the after-update helper of process `pid`.
  std::function<std::optional<std::string>(const std::filesystem::path& program, pid_t pid)> start;
  pid_t pid = 0;

  static InstallSystem real();
};

// Ends with the new version in the bundle's place and its after-update helper
// started, or with the old app back (or the error says where it is).
qarn_support::Result<void, sys::LaunchError> install(const std::filesystem::path& staged,
                                                     const qarn_core::update::Version& version);
qarn_support::Result<void, sys::LaunchError> install(const std::filesystem::path& staged,
                                                     const qarn_core::update::Version& version,
                                                     const InstallSystem& system);

namespace approval {
// The text with every "{version}" replaced by the version.
std::string fill(std::string_view text, const qarn_core::update::Version& version);
}  // namespace approval

}  // namespace corvane::updater::mac_install
