// Running the Claude Code program to its end for a registration.
#include "qarn_agent/install/claude_program.hpp"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "qarn_agent/cli_path.hpp"
#include "qarn_support/spawn.hpp"
#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_agent::install {
namespace {

// Reads both outputs together, so a child filling one pipe never waits on
// us while we wait on the other.
void drain_outputs(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = 2;
  char buffer[8192];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

InstallResult<ProgramOutput> run_claude(const std::filesystem::path& program, const std::vector<std::string>& args) {
  qarn_support::SpawnRequest request{.program = program.string(),
                                     .args = args,
                                     .env = {{"PATH", cli_path::child_path_here(program)}},
                                     .input_pipe = false};
  auto child = qarn_support::spawn_piped(request);
  if (!child) {
    return std::unexpected(Error{Error::Kind::ClaudeProgram,
                                 fmt::format("Could not run Claude Code ({}): {}. Is it installed?", program.string(),
                                             child.error())});
  }
  ProgramOutput output;
  drain_outputs(child->output_fd, child->error_fd, output.out, output.err);
  int status = 0;
  while (::waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
  }
  output.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

std::string output_text(const ProgramOutput& output) {
  std::string text(qarn_support::trim(qarn_support::lossy_utf8(output.err)));
  const std::string out(qarn_support::trim(qarn_support::lossy_utf8(output.out)));
  if (!out.empty()) {
    if (!text.empty()) text += ' ';
    text += out;
  }
  return text;
}

std::optional<std::filesystem::path> find_claude(const std::filesystem::path& home) {
  return cli_path::find_cli("claude", home);
}

}  // namespace qarn_agent::install
