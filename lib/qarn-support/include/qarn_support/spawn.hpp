// Starting a child process with pipes for its output, shared by the speech
// engine client and the agent programs: posix_spawn with the inherited
// environment plus chosen variables, default signal handling in the child,
// and every pipe end of ours close-on-exec so no other child inherits it.
// A child gets its three standard descriptors and nothing else of ours: a
// socket or file another part of the program opened without close-on-exec
// (a library's shared memory, an accepted connection) never lives on in it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qarn_support/result.hpp"

namespace qarn_support {

struct SpawnRequest {
  // A path, or a bare name looked up on PATH as a shell would.
  std::string program;
  std::vector<std::string> args;
  // The child's working folder; none keeps ours.
  std::optional<std::filesystem::path> cwd;
  // Set in the child's environment on top of ours; a name already present
  // takes this value.
  std::vector<std::pair<std::string, std::string>> env;
  // False: the child reads the null device.
  bool input_pipe = true;
  // The child leads a process group of its own (its group id is its pid),
  // so that it and everything it starts can be killed together.
  bool own_process_group = false;
};

// Our ends of the child's pipes; -1 for standard input read from /dev/null.
// The caller owns the descriptors and the child's reaping.
struct SpawnedChild {
  pid_t pid = -1;
  int input_fd = -1;
  int output_fd = -1;
  int error_fd = -1;
};

// The system's message when the child could not be started.
Result<SpawnedChild, std::string> spawn_piped(const SpawnRequest& request);

// Our environment with `extra` set on top (a name already present takes the
// new value), as the NAME=value texts exec takes; for a program that starts
// a child its own way.
std::vector<std::string> spawn_environment(const std::vector<std::pair<std::string, std::string>>& extra);

// Pointers into `texts` ending with a null one, as exec's lists are; they
// stay valid while `texts` is unchanged.
std::vector<char*> spawn_c_strings(std::vector<std::string>& texts);

// For a forked child between fork and exec: closes every descriptor above
// the standard three but `kept` (-1 for none), which a failed exec reports
// on. Only async-signal-safe calls.
void close_inherited_descriptors(int kept);

// Writes to a child that has gone must fail with EPIPE rather than end this
// program: SIGPIPE is ignored from the first call on, unless someone already
// chose its handling.
void ignore_sigpipe_once();

}  // namespace qarn_support
