// Child processes started at the same moment, for tests of what several
// programs do at once to one library or data folder (the desktop program and
// `corvane mcp` share both).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

namespace qarn_test {

// Forks `count` children that wait until all are forked, then each runs
// `child(i)` and exits with its result. Gives the children's exit codes in
// order; -1 for a child that did not exit normally or could not be forked.
// A child must not use the parent's open database handles.
inline std::vector<int> run_together(int count, const std::function<int(int)>& child) {
  int go[2];
  if (::pipe(go) != 0) return std::vector<int>(count, -1);
  std::vector<pid_t> pids;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(go[1]);
      char byte;
      // Blocks until the parent closes its end.
      (void)::read(go[0], &byte, 1);
      ::_exit(child(i));
    }
    pids.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);
  std::vector<int> codes;
  for (pid_t pid : pids) {
    int status = 0;
    const bool exited = pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status);
    codes.push_back(exited ? WEXITSTATUS(status) : -1);
  }
  return codes;
}

}  // namespace qarn_test
