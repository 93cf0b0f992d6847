// The detection worker: the one thread ("qarn-detect") that keeps call
// detection moving. It owns the microphone users watch, restarts it when it
// dies and gives up when it keeps dying, turns each snapshot into call
// candidates with the titles of the open windows and of the calendar, and
// hands them to the service's `tick` at least once a second. On the side it
// re-applies the open-at-login rule when its inputs change.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "corvane/shell/app.hpp"
#include "qarn_detect/procs.hpp"

namespace corvane::detect::worker {

inline constexpr std::string_view kThread = "qarn-detect";
inline constexpr auto kWatchInterval = std::chrono::seconds(5);
inline constexpr auto kPassInterval = std::chrono::seconds(1);
// How long the running paths read for one snapshot stay good.
inline constexpr std::uint64_t kPathCacheMs = 5000;

struct Wake {};
using Msg = std::variant<qarn_detect::procs::MicUsers, Wake>;

// Unbounded, many senders, one receiver; sending never blocks.
class Channel {
 public:
  void send(Msg msg);
  // The next message, waiting until `deadline`; none on time-out.
  std::optional<Msg> receive_until(std::chrono::steady_clock::time_point deadline);
  // A message already waiting; none without waiting.
  std::optional<Msg> try_receive();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Msg> queue_;
};

// The restart policy of the microphone watcher: restarts 1, 5 and 30 s
// after a stop is noticed, and gives up at the fourth stop unless the
// watcher ran ten minutes since its last start.
class RestartPolicy {
 public:
  enum class State { Watching, Waiting, GaveUp };
  enum class Action { None, Restart, GiveUp };

  static constexpr std::uint64_t kDelaysMs[] = {1000, 5000, 30000};
  static constexpr std::uint32_t kBudget = 3;
  static constexpr std::uint64_t kResetMs = 600000;

  explicit RestartPolicy(std::uint64_t started_at) : mark_(started_at) {}

  // One pass at `now` with the watcher alive or not; a Restart asks the
  // caller to start a new watcher now.
  Action step(std::uint64_t now, bool alive);
  State state() const { return state_; }

 private:
  State state_ = State::Watching;
  std::uint32_t restarts_ = 0;
  // Watching: the last (re)start; waiting: when the next restart is due.
  std::uint64_t mark_ = 0;
};

// The running paths read for a snapshot with a browser helper on the
// microphone.
struct PathCache {
  std::vector<std::string> paths;
  std::optional<qarn_detect::procs::MicUsers> users;
  std::uint64_t read_at = 0;

  // Whether the paths must be read again for `users` at `now`.
  bool stale(const qarn_detect::procs::MicUsers& users, std::uint64_t now) const;
  void clear() { *this = PathCache{}; }
};

// Starts the worker thread; none (and logged) when it could not start.
std::shared_ptr<Channel> spawn(App& app);

}  // namespace corvane::detect::worker
