#include "qarn_support/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

extern char** environ;

namespace qarn_support {
namespace {

struct SpawnPipes {
  int fds[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};  // stdin, stdout, stderr
  ~SpawnPipes() {
    for (auto& p : fds)
      for (int& fd : p)
        if (fd >= 0) ::close(fd);
  }
  int take(int which, int end) { return std::exchange(fds[which][end], -1); }
};

}  // namespace

std::vector<std::string> spawn_environment(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  for (const auto& [name, value] : extra) {
    const std::string prefix = name + "=";
    std::erase_if(env, [&](const std::string& entry) { return entry.starts_with(prefix); });
    env.push_back(prefix + value);
  }
  return env;
}

std::vector<char*> spawn_c_strings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

void close_inherited_descriptors(int kept) {
  if (kept > STDERR_FILENO + 1) ::close_range(STDERR_FILENO + 1, kept - 1, 0);
  ::close_range(std::max(kept + 1, STDERR_FILENO + 1), ~0U, 0);
}

void ignore_sigpipe_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) ::signal(SIGPIPE, SIG_IGN);
  });
}

Result<SpawnedChild, std::string> spawn_piped(const SpawnRequest& request) {
  SpawnPipes pipes;
  for (int which = request.input_pipe ? 0 : 1; which < 3; ++which)
    if (::pipe2(pipes.fds[which], O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (request.input_pipe) posix_spawn_file_actions_adddup2(&actions, pipes.fds[0][0], 0);
  else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipes.fds[1][1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipes.fds[2][1], 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  if (request.cwd) posix_spawn_file_actions_addchdir_np(&actions, request.cwd->c_str());
  // The child starts with default signal handling and nothing blocked,
  // whatever this process did to its own signals.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (request.own_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);

  std::vector<std::string> argv_texts{request.program};
  argv_texts.insert(argv_texts.end(), request.args.begin(), request.args.end());
  std::vector<std::string> env_texts = spawn_environment(request.env);
  auto argv = spawn_c_strings(argv_texts);
  auto envp = spawn_c_strings(env_texts);

  pid_t pid = -1;
  const char* program = request.program.c_str();
  const bool bare = request.program.find('/') == std::string::npos;
  const int rc = bare ? ::posix_spawnp(&pid, program, &actions, &attr, argv.data(), envp.data())
                      : ::posix_spawn(&pid, program, &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));

  SpawnedChild child;
  child.pid = pid;
  if (request.input_pipe) child.input_fd = pipes.take(0, 1);
  child.output_fd = pipes.take(1, 0);
  child.error_fd = pipes.take(2, 0);
  return child;
}

}  // namespace qarn_support
