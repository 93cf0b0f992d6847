// The reconciler's background loop: a turn on the blocking pool, then a
// pause until a wake-up (`poke`), cancellation or 30 seconds after the turn
// ended. The back end starts one at start-up and cancels it at quit.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "qarn_agent/brain/folder/reconciler.hpp"
#include "qarn_agent/runner.hpp"

namespace qarn_agent::brain::folder {

inline constexpr std::chrono::milliseconds kTurnPause = std::chrono::seconds(30);

// The pause between two turns. `arm` starts a new pause and forgets the one
// in progress; `elapsed` may be called from any thread.
class TurnTimer {
 public:
  virtual ~TurnTimer() = default;
  virtual void arm(std::chrono::milliseconds after, std::function<void()> elapsed) = 0;
};

struct LoopOptions {
  // None: a steady clock timer on the loop's executor.
  std::shared_ptr<TurnTimer> timer;
  // Called after every turn with its outcome, on the loop's executor.
  std::function<void(const Tick&)> on_turn;
};

// Runs until `cancel` is cancelled; a turn in progress is finished first.
// Pass the options as a named value: g++ 12 destroys a closure inside a
// temporary coroutine argument twice.
boost::asio::awaitable<void> run_reconciler(std::filesystem::path data_dir, std::shared_ptr<const qarn_core::Db> db,
                                            CancelToken cancel, LoopOptions options);

}  // namespace qarn_agent::brain::folder
