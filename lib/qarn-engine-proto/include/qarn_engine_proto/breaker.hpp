// One circuit breaker shared by everything that starts child processes: the
// speech engines and the agent command-line programs. Every exit of a child
// that nobody asked for is reported here; a kind trips when a child of that
// kind dies very young or dies a second time within the window, and then
// nothing of that kind starts again until the user presses Try again. Every
// such death leaves an "incident-{stamp}.json" file in the incident folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "qarn_support/result.hpp"

namespace qarn_engine_proto {

enum class ChildKind { Engine, AgentCli };

// "engine" or "agent-cli": the text of log lines and incident files.
std::string_view child_kind_text(ChildKind kind);

// What users are told while a kind is open.
inline constexpr std::string_view kBreakerUserText =
    "Something on this PC stopped part of the app. On a work computer that is usually security software. "
    "Ask IT, then press Try again.";

// One exit nobody asked for.
struct Death {
  std::optional<std::int64_t> exit_code;  // the child exited normally
  std::string process;
  std::optional<std::int32_t> signal;  // the child was killed by a signal
  std::chrono::nanoseconds alive{0};

  // `program` is a path or a bare name; `wait_status` is in the POSIX
  // encoding of waitpid, none when the status is not known.
  static Death from(std::string_view program, std::optional<int> wait_status, std::chrono::nanoseconds alive);

  friend bool operator==(const Death&, const Death&) = default;
};

// The text after the last "/" or "\" of a program path; "unknown" when empty.
std::string process_name(std::string_view program);

// The refusal of a kind that is open.
struct BreakerOpen {
  ChildKind kind;
  std::string_view message() const { return kBreakerUserText; }
  friend bool operator==(const BreakerOpen&, const BreakerOpen&) = default;
};

// The breaker's time source: a monotonic instant for the window, the calendar
// time for incident file names. Tests give their own.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::steady_clock::time_point now() const = 0;
  virtual std::chrono::system_clock::time_point wall() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
  std::chrono::system_clock::time_point wall() const override { return std::chrono::system_clock::now(); }
};

// "20250314T091502Z" for a calendar time; a time before 1970 gives
// "19700101T000000Z".
std::string utc_stamp(std::chrono::system_clock::time_point time);

class Breaker {
 public:
  using OnTrip = std::function<void(ChildKind)>;

  static constexpr std::chrono::seconds kMinLife{60};
  static constexpr std::chrono::seconds kWindow{600};

  // Both kinds closed, no notice, no callback, the system clock. Creates
  // nothing on disk until the first death.
  explicit Breaker(std::filesystem::path incident_dir, std::shared_ptr<const Clock> clock = nullptr);

  // Replaces the trip callback; set it before the breaker is shared.
  void with_on_trip(OnTrip on_trip);

  // Records a death, logs it, files it and answers whether the kind is open
  // afterwards. The callback runs on this thread when the kind newly trips.
  bool record_unasked(ChildKind kind, const Death& death);

  qarn_support::Result<void, BreakerOpen> check(ChildKind kind) const;
  bool is_open(ChildKind kind) const;
  bool any_open() const;
  // Try again: closes both kinds, forgets their deaths and clears the notice.
  void reset();
  // Whether a kind tripped since the last call.
  bool take_notice();

  const std::filesystem::path& incident_dir() const { return dir_; }

 private:
  struct State {
    std::deque<std::chrono::steady_clock::time_point> deaths;  // oldest first
    bool open = false;
  };

  State& state_of(ChildKind kind) { return kind == ChildKind::Engine ? engine_ : agent_cli_; }
  const State& state_of(ChildKind kind) const { return kind == ChildKind::Engine ? engine_ : agent_cli_; }
  void write_incident(ChildKind kind, const Death& death, bool open) const;

  std::filesystem::path dir_;
  std::shared_ptr<const Clock> clock_;
  mutable std::mutex mutex_;
  State engine_;
  State agent_cli_;
  bool notice_ = false;
  OnTrip on_trip_;
};

}  // namespace qarn_engine_proto
