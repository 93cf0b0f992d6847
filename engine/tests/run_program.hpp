// Runs a program (the real corvane-engine program unless said otherwise) with
// given arguments and standard input, and collects its exit status, standard
// output and standard error.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_paths.hpp"

namespace corvane_engine::testing {

struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

inline Ran run_program(std::string program, const std::vector<std::string>& args, const std::string& input,
                       const std::vector<std::pair<std::string, std::string>>& env = {}) {
  signal(SIGPIPE, SIG_IGN);  // the child may stop reading early
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(program.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // Write all input, reading both outputs meanwhile so no pipe fills up.
  Ran ran;
  std::size_t written = 0;
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  bool in_open = true;
  if (input.empty()) {
    close(in[1]);
    in_open = false;
  }
  int open_outputs = 2;
  while (open_outputs > 0 || in_open) {
    std::vector<pollfd> fds = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    if (in_open) fds.push_back({in[1], POLLOUT, 0});
    poll(fds.data(), fds.size(), 10000);
    char buf[4096];
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP))) continue;
      ssize_t n = read(fds[k].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[k].fd);
        (k == 0 ? out[0] : err[0]) = -1;
        --open_outputs;
      } else {
        (k == 0 ? ran.out : ran.err).append(buf, static_cast<std::size_t>(n));
      }
    }
    if (in_open && fds.size() == 3 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(in[1], input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n < 0 || written == input.size()) {
        close(in[1]);
        in_open = false;
      }
    }
    if (open_outputs == 0 && in_open) {
      close(in[1]);
      in_open = false;
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return ran;
}

inline Ran run_engine(const std::vector<std::string>& args, const std::string& input,
                      const std::vector<std::pair<std::string, std::string>>& env = {}) {
  return run_program(qarn_test::from_test_program(CORVANE_ENGINE_PATH), args, input, env);
}

}  // namespace corvane_engine::testing
