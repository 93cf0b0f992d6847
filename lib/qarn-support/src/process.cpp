#include "qarn_support/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "qarn_support/spawn.hpp"

extern char** environ;

namespace qarn_support {
namespace {

std::string exit_text(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "exit signal " + std::to_string(WTERMSIG(status));
  return "exit status " + std::to_string(status);
}

bool is_executable_file(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::is_regular_file(path, ignored) && ::access(path.c_str(), X_OK) == 0;
}

// The grandchild of start_detached, between fork and exec: only calls that
// are safe after a fork of a threaded program. A failed exec writes its
// errno on `report`, whose other end closes by itself when exec succeeds.
[[noreturn]] void exec_detached(const char* path, char* const* argv, int null_fd, int report) {
  ::dup2(null_fd, STDIN_FILENO);
  ::dup2(null_fd, STDOUT_FILENO);
  // Our sockets and pipes must not live on in a program that may run for
  // hours: a pipe held open there would keep its reader from ever seeing
  // the end.
  close_inherited_descriptors(report);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Handlers reset at exec by themselves; ignored signals would stay ignored.
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) ::signal(signal_number, SIG_DFL);
  ::execv(path, argv);
  const int error = errno;
  (void)!::write(report, &error, sizeof error);
  ::_exit(127);
}

}  // namespace

Result<void, std::string> run_to_success(std::string_view program, const std::vector<std::string>& args) {
  std::string name(program);
  std::vector<std::string> owned{name};
  owned.insert(owned.end(), args.begin(), args.end());
  auto argv = spawn_c_strings(owned);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, name.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return std::unexpected(std::string(std::strerror(failed)));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(std::string(std::strerror(errno)));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  return std::unexpected(exit_text(status));
}

std::optional<std::filesystem::path> find_on_path(std::string_view name) {
  const char* value = std::getenv("PATH");
  if (value == nullptr || name.empty() || name.contains('/')) return std::nullopt;
  std::string_view folders(value);
  for (;;) {
    const auto colon = folders.find(':');
    // An empty entry would mean the working folder, which is not a place a
    // program of the desktop is taken from.
    if (const auto folder = folders.substr(0, colon); !folder.empty()) {
      auto candidate = std::filesystem::path(folder) / name;
      if (is_executable_file(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    folders.remove_prefix(colon + 1);
  }
}

Result<void, std::string> start_detached(const std::filesystem::path& path, const std::vector<std::string>& args) {
  std::vector<std::string> owned{path.filename().string()};
  owned.insert(owned.end(), args.begin(), args.end());
  auto argv = spawn_c_strings(owned);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    return std::unexpected(std::string(std::strerror(error)));
  }
  // Two forks: the middle process ends at once, so the program is handed to
  // the system's reaper and this program never waits for it.
  const pid_t middle = ::fork();
  if (middle == 0) {
    ::setsid();
    const pid_t program = ::fork();
    if (program == 0) exec_detached(path.c_str(), argv.data(), null_fd, report[1]);
    if (program < 0) {
      const int error = errno;
      (void)!::write(report[1], &error, sizeof error);
    }
    ::_exit(0);
  }
  const int fork_error = middle < 0 ? errno : 0;
  ::close(report[1]);
  ::close(null_fd);
  if (middle > 0) {
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
  }
  int error = fork_error;
  if (middle > 0) {
    ssize_t got = 0;
    while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    if (got != sizeof error) error = 0;
  }
  ::close(report[0]);
  if (error != 0) return std::unexpected(std::string(std::strerror(error)));
  return {};
}

}  // namespace qarn_support

