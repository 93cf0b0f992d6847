// The computer's and the user's names, as the system gives them.
#include "corvane/shell/sys_macos.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

#include "qarn_core/text/text.hpp"
#include "qarn_support/utf8.hpp"

extern char** environ;

namespace corvane::sys_macos {
namespace detail {

std::optional<std::string> name_from_tool(std::optional<std::string_view> output) {
  if (!output) return std::nullopt;
  std::string text(qarn_core::trim(qarn_support::lossy_utf8(*output)));
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> name_from_host(std::string_view buffer) {
  if (auto nul = buffer.find('\0'); nul != std::string_view::npos) buffer = buffer.substr(0, nul);
  const std::string decoded = qarn_support::lossy_utf8(buffer);
  std::string_view name = qarn_core::trim(decoded);
  constexpr std::string_view kLocal = ".local";
  while (name.ends_with(kLocal)) name.remove_suffix(kLocal.size());
  name = qarn_core::trim(name);
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

std::string full_name_from_gecos(std::optional<std::string_view> gecos) {
  if (!gecos) return {};
  const std::string decoded = qarn_support::lossy_utf8(*gecos);
  std::string_view name = decoded;
  if (auto comma = name.find(','); comma != std::string_view::npos) name = name.substr(0, comma);
  return std::string(qarn_core::trim(name));
}

std::string first_name_from(std::string_view full_name, std::optional<std::string_view> user_env) {
  auto words = qarn_core::split_space(full_name);
  if (!words.empty()) return std::string(words.front());
  if (user_env && qarn_core::is_valid_utf8(*user_env)) return std::string(*user_env);
  return {};
}

}  // namespace detail

namespace {

// Runs the name tool with its standard output captured; the output only when
// it exited with status 0.
std::optional<std::string> run_name_tool() {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::array<char*, 3> argv{const_cast<char*>("hostnamectl"), const_cast<char*>("--pretty"), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "hostnamectl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string output;
  if (spawned == 0) {
    std::array<char, 4096> chunk;
    for (;;) {
      ssize_t n = read(fds[0], chunk.data(), chunk.size());
      if (n > 0) {
        output.append(chunk.data(), static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
  }
  close(fds[0]);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

}  // namespace

std::optional<std::string> computer_name() {
  if (auto name = detail::name_from_tool(run_name_tool())) return name;
  std::array<char, 256> buffer{};
  if (gethostname(buffer.data(), buffer.size()) != 0) return std::nullopt;
  return detail::name_from_host(std::string_view(buffer.data(), buffer.size()));
}

std::string full_user_name() {
  std::array<char, 16384> storage;
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, storage.data(), storage.size(), &found) != 0 || found == nullptr ||
      found->pw_gecos == nullptr)
    return detail::full_name_from_gecos(std::nullopt);
  return detail::full_name_from_gecos(std::string_view(found->pw_gecos));
}

std::string first_name() {
  const char* user = std::getenv("USER");
  return detail::first_name_from(full_user_name(),
                                 user ? std::optional<std::string_view>(user) : std::nullopt);
}

}  // namespace corvane::sys_macos
