// The always-on conversation queue: a thread of its own
// ("qarn-always-on-queue") hands finished conversations to the transcription
// pipeline as background jobs, one at a time and only while no recording
// runs and no other pipeline work is admitted, and now and then deletes the
// audio of old conversations (retention.hpp). Always-on meetings are resumed
// by this queue, not by the pipeline's resumption at start.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/shell/app.hpp"
#include "corvane/shell/state.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/repo/meetings.hpp"

namespace corvane::state {
struct AppState;
}

namespace corvane::detect::queue {

inline constexpr std::string_view kThread = "qarn-always-on-queue";
inline constexpr std::chrono::milliseconds kPollWait{30'000};
inline constexpr std::int64_t kSweepEveryMs = 21'600'000;

// Why the queue waits.
enum class Hold { InFlight, Recording, PipelineBusy, Empty };
// "InFlight", "Recording", "PipelineBusy", "Empty".
std::string_view to_text(Hold hold);

// What came of handing a conversation to the pipeline.
enum class Handed { Finished, GaveWay };
using HandOver = std::function<qarn_core::Result<Handed>(const std::string& meeting_id)>;

// The queue's passes; `run` loops over them. Tests call `pass` themselves.
class Queue {
 public:
  Queue(App& app, std::shared_ptr<state::AppState> shared, HandOver hand_over, std::function<std::int64_t()> wall_ms);

  // The retention pass, remembering when it ran.
  void sweep();
  // Sweeps when due, then hands one conversation over or holds.
  void pass();
  std::optional<Hold> last_hold() const { return last_logged_; }

 private:
  std::optional<Hold> hold() const;

  App& app_;
  std::shared_ptr<state::AppState> shared_;
  HandOver hand_over_;
  std::function<std::int64_t()> wall_ms_;
  std::optional<Hold> last_logged_;
  std::optional<std::int64_t> swept_at_;
  bool in_flight_ = false;
};

// Starts the queue thread; called once at start-up after `AlwaysOn` exists.
void spawn(App& app);
// The thread's body: until the quit.
void run(App& app);

// The ids, in the order given, of the always-on conversations that wait for
// transcription: ended, with their folder still there.
std::vector<std::string> queued(const std::vector<qarn_core::repo::Meeting>& meetings,
                                const std::filesystem::path& data_dir);

// The ids whose meeting is not an always-on conversation (state.hpp, whose
// opening leaves those to this queue).
using state::not_always_on;

}  // namespace corvane::detect::queue
