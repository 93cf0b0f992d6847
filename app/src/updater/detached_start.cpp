// Starting a program that outlives this process: a session of its own, nothing on its standard streams, never waited
// for.
#include "updater/detached_start.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstring>

#include "qarn_support/spawn.hpp"

extern char** environ;

namespace corvane::updater {

std::optional<std::string> start_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                                          const std::optional<std::vector<std::string>>& environment) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  // It lives on after us: nothing of ours beyond the three may live on in it.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

  std::string path = program.string();
  std::vector<std::string> owned_args{path};
  owned_args.insert(owned_args.end(), args.begin(), args.end());
  auto argv = qarn_support::spawn_c_strings(owned_args);
  std::vector<std::string> owned_env = environment.value_or(std::vector<std::string>{});
  auto envp = qarn_support::spawn_c_strings(owned_env);

  pid_t child = 0;
  const int failed =
      posix_spawn(&child, path.c_str(), &actions, &attributes, argv.data(), environment ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) return std::string(std::strerror(failed));
  return std::nullopt;
}

}  // namespace corvane::updater
