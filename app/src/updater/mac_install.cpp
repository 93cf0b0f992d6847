// The helper start mode that opens a newly installed version once the old process has ended: `corvane --after-update
// <pid>`.
#include "corvane/updater/mac_install.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "corvane/updater/install.hpp"
#include "corvane/updater/mac.hpp"
#include "updater/detached_start.hpp"

extern char** environ;

namespace corvane::updater::mac_install {
namespace {

bool process_exists(int pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

void say(const std::string& line) { std::fputs((line + "\n").c_str(), stderr); }

// The environment of the new version: ours, except that a forwarded variable
// set to nothing is left out rather than passed on empty.
std::vector<std::string> environment_for_new_version() {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    bool empty_forwarded = false;
    for (auto name : kForwardedEnvironment)
      empty_forwarded = empty_forwarded || text == fmt::format("{}=", name);
    if (!empty_forwarded) entries.emplace_back(text);
  }
  return entries;
}

// Starts the new version as an instance of its own and does not wait for
// it: it is the app, which runs until the user quits it.
std::optional<std::string> open_hidden(const std::filesystem::path& program) {
  return start_detached(program, {"--hidden"}, environment_for_new_version());
}

}  // namespace

std::optional<int> parse_pid(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::int32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value <= 1) return std::nullopt;
  return value;
}

bool wait_for_exit(int pid, const WaitHooks& hooks) {
  std::chrono::milliseconds waited{0};
  while (hooks.exists(pid)) {
    if (waited >= hooks.limit) return false;
    hooks.sleep(hooks.step);
    waited += hooks.step;
  }
  return true;
}

std::optional<std::filesystem::path> own_bundle() {
  std::error_code error;
  auto program = std::filesystem::canonical("/proc/self/exe", error);
  if (error) return std::nullopt;
  return mac::bundle_of(program);
}

std::optional<int> after_update(std::span<const std::string> args) {
  if (args.empty() || args[0] != kAfterUpdate) return std::nullopt;
  auto pid = args.size() > 1 ? parse_pid(args[1]) : std::nullopt;
  if (!pid) {
    say(fmt::format("{} needs the process id of the app that is quitting", kAfterUpdate));
    return 2;
  }
  const WaitHooks hooks{.exists = process_exists, .sleep = [](auto d) { std::this_thread::sleep_for(d); }};
  if (!wait_for_exit(*pid, hooks))
    say(fmt::format("the old app (process {}) has not ended; opening the new one anyway", *pid));
  auto bundle = own_bundle();
  if (!bundle) {
    say(fmt::format("{}: this program is not inside an app bundle", kAfterUpdate));
    return 1;
  }
  auto program = mac::bundle_program(*bundle);
  if (!program) {
    say(fmt::format("{}: the new version has no program to start: {}", kAfterUpdate, program.error()));
    return 1;
  }
  if (auto failed = open_hidden(*program)) {
    say(fmt::format("{} could not be started: {}", program->string(), *failed));
    return 1;
  }
  return 0;
}

}  // namespace corvane::updater::mac_install
