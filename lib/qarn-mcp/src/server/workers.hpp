// The run time `corvane mcp` serves on: one Asio context driven by exactly two
// worker threads. Blocking work goes to the process's blocking pool, beside
// it. Asio stays in workers.cpp.
#pragma once

#include <memory>
#include <string>

#include "qarn_mcp/server/server.hpp"

namespace qarn_mcp::server {

class Workers {
 public:
  // Starts the two threads; fails with the system's reason when it cannot.
  static qarn_support::Result<Workers, std::string> start();

  Workers(Workers&&) noexcept;
  Workers& operator=(Workers&&) = delete;
  // Ends the threads, after whatever is left to run.
  ~Workers();

  // Runs `serving` on the workers and waits until it has completed and every
  // task it started has ended, blocking work included. An exception that
  // escapes serving is the failure "The MCP server stopped unexpectedly:
  // {}.". The workers are done afterwards.
  qarn_support::Result<void, ServeError> run(Awaitable<qarn_support::Result<void, ServeError>> serving);

 private:
  struct Impl;
  explicit Workers(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qarn_mcp::server
