// Helpers of the agent program tests: fake programs as shell scripts in a
// test's own folder, and one awaitable run carried to its end.
#pragma once

#include <sys/stat.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>

#include "temp_dir.hpp"
#include "run_within.hpp"

namespace agent_program_support {

// An executable "/bin/sh" script `name` in `dir` running `body`.
inline std::filesystem::path write_script(const qarn_test::TempDir& dir, std::string_view name,
                                          std::string_view body) {
  const std::filesystem::path path = dir / name;
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), 0755);
  return path;
}

// Runs `run` on an io_context of its own until it ends.
template <class T>
T run_to_end(boost::asio::awaitable<T> run) {
  boost::asio::io_context io;
  std::optional<T> out;
  boost::asio::co_spawn(io, std::move(run), [&](std::exception_ptr, T result) { out = std::move(result); });
  qarn_test::run_within(io, "the agent program's run");
  return std::move(*out);
}

}  // namespace agent_program_support
