#include "corvane/updater/mac_install.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fmt/format.h>

extern char** environ;

namespace corvane::updater::mac_install {
namespace {

constexpr std::string_view kEngineProgram = "corvane-engine";

bool process_exists(int pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

void say(const std::string& line) { std::fputs((line + "\n").c_str(), stderr); }

// Starts the new version as an instance of its own, in a session of its own
// with nothing on its standard streams, and does not wait for it: it is the
// app, which runs until the user quits it.
std::optional<std::string> open_hidden(const std::filesystem::path& program) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::string path = program.string();
  std::string hidden = "--hidden";
  char* argv[] = {path.data(), hidden.data(), nullptr};
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) return std::string(std::strerror(failed));
  return std::nullopt;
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
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !exe.has_parent_path()) return std::nullopt;
  auto folder = exe.parent_path();
  if (!std::filesystem::is_regular_file(folder / kEngineProgram, error)) return std::nullopt;
  return folder;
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
  const auto program = *bundle / "corvane";
  if (auto failed = open_hidden(program)) {
    say(fmt::format("{} could not be started: {}", program.string(), *failed));
    return 1;
  }
  return 0;
}

}  // namespace corvane::updater::mac_install
