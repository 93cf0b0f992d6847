// What a child holds of ours, started either way this program starts one:
// posix_spawn for the agent programs, fork and exec for the engine. The
// parent holds a socket and a shared-memory file without close-on-exec, as
// an accepted media connection and the sound server's memory are held.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "lib/qarn-engine-proto/src/engine_spawn.hpp"
#include "qarn_support/spawn.hpp"

namespace qarn_engine_proto {
namespace {

using Spawned = qarn_support::Result<qarn_support::SpawnedChild, std::string>;

// The shell lists its own descriptors; `ls` runs as a child of it, so the
// folder it opens to read them is not among them.
const std::vector<std::string> kListOwnDescriptors = {"-c", "ls /proc/$$/fd; exit"};

std::string read_to_end(int fd) {
  std::string text;
  char chunk[256];
  ssize_t got = 0;
  while ((got = ::read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(got));
  return text;
}

TEST(SpawnedChild, HoldsItsPipesAndNothingElseOfOurs) {
  const int socket_fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int shared_fd = ::memfd_create("shared-memory", 0);
  ASSERT_GE(socket_fd, 0);
  ASSERT_GE(shared_fd, 0);

  struct Way {
    const char* name;
    std::function<Spawned()> start;
  };
  const std::vector<Way> ways = {
      {"posix_spawn",
       [] {
         return qarn_support::spawn_piped({.program = "/bin/sh", .args = kListOwnDescriptors, .input_pipe = false});
       }},
      {"fork and exec", [] { return detail::spawn_engine({.program = "/bin/sh", .args = kListOwnDescriptors}); }},
  };
  for (const auto& way : ways) {
    auto child = way.start();
    ASSERT_TRUE(child) << way.name << ": " << child.error();
    const std::string listed = read_to_end(child->output_fd);
    EXPECT_EQ(listed, "0\n1\n2\n") << way.name << ", stderr: " << read_to_end(child->error_fd);
    for (int fd : {child->input_fd, child->output_fd, child->error_fd})
      if (fd >= 0) ::close(fd);
    int status = 0;
    ASSERT_EQ(::waitpid(child->pid, &status, 0), child->pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << way.name;
  }
  ::close(socket_fd);
  ::close(shared_fd);
}

}  // namespace
}  // namespace qarn_engine_proto
