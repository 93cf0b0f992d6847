// The agent hand-offs as the other command modules see them. The back-end
// start starts the hand-off executor and registers its handle as managed
// state; until then, or when the start failed, none is managed, and a
// command that would wake it works without it.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "qarn_support/result.hpp"

namespace corvane {
class App;
}
namespace qarn_core {
class Db;
class JobLease;
}  // namespace qarn_core
namespace qarn_engine_proto {
class Breaker;
}
namespace qarn_agent::handoff {
class Executor;
}
namespace corvane::state {
struct AppState;
struct SharedSettings;
}  // namespace corvane::state

namespace corvane::commands::agents {

// How long quit waits for the executor.
inline constexpr std::chrono::seconds kExecutorQuitWait{5};

class ExecutorHandle {
 public:
  virtual ~ExecutorHandle() = default;

  // Builds the executor over a database connection of its own, with the
  // app's settings, crash breaker and job lease, and starts its loop on the
  // program's run time. The error is a sentence for the log.
  static qarn_support::Result<std::shared_ptr<ExecutorHandle>, std::string> start(
      std::shared_ptr<qarn_core::Db> db, std::filesystem::path data_dir,
      std::shared_ptr<state::SharedSettings> settings, std::shared_ptr<qarn_engine_proto::Breaker> breaker,
      std::shared_ptr<qarn_core::JobLease> lease);

  // Starts the loop of an executor built by the caller, ticking after each
  // `interval`.
  static std::shared_ptr<ExecutorHandle> run(std::shared_ptr<qarn_agent::handoff::Executor> executor,
                                             std::chrono::milliseconds interval);

  // Wakes the executor's loop now instead of at its next timed pass, so that
  // waiting jobs are tried at once. Returns at once.
  virtual void poke() = 0;

  // Stops the executor and waits for its loop at most `limit`; a loop still
  // running then is logged and left to end by itself. A second stop returns
  // at once. A handle without a loop has nothing to stop.
  virtual void stop(std::chrono::milliseconds /*limit*/) {}
};

// The back-end start: the executor on a connection of its own to the app's
// library, with the app's switching job lease, registered as managed state.
// A start that fails is logged and the app goes on without hand-offs.
void start_executor(App& app, const state::AppState& shared);
// Quit's stop, within kExecutorQuitWait; nothing when no executor runs.
void stop_executor(App& app);

}  // namespace corvane::commands::agents
