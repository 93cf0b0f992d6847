// The helper start mode that opens a newly installed version once the old
// process has ended: `corvane --after-update <pid>`. Program entry calls it
// before anything else and ends the process with the code it returns.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace corvane::updater::mac_install {

inline constexpr std::string_view kAfterUpdate = "--after-update";

// None unless the first argument is "--after-update"; then the exit code.
std::optional<int> after_update(std::span<const std::string> args);

// The bundle (Orvek.app) that holds the running program, or none.
std::optional<std::filesystem::path> own_bundle();

// The parts of the helper, for tests: the process id argument (a decimal
// 32-bit number with an optional sign, above 1).
std::optional<int> parse_pid(std::string_view text);

struct WaitHooks {
  std::function<bool(int pid)> exists;
  std::function<void(std::chrono::milliseconds)> sleep;
  std::chrono::milliseconds limit{300'000};
  std::chrono::milliseconds step{200};
};
// Waits while the process exists; false when the limit passed first.
bool wait_for_exit(int pid, const WaitHooks& hooks);

}  // namespace corvane::updater::mac_install
