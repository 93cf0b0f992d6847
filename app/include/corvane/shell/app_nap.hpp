// The App Nap guard: a thread that checks every 2 seconds whether a meeting
// is being recorded or transcribed and, while one is, holds an activity that
// keeps the system from napping or throttling the program. The desktop's
// side sits behind `NapLayer`, which program entry registers as a managed
// state; this desktop has no App Nap, so its layer holds nothing, and the
// guard's checks and log lines are all that happens.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "corvane/shell/app.hpp"

namespace corvane::app_nap {

inline constexpr std::string_view kTarget = "corvane::app_nap";
inline constexpr std::string_view kThread = "qarn-app-nap";
inline constexpr std::string_view kReason = "Orvek is recording or transcribing a meeting";
// A user-initiated activity that still lets the computer sleep when idle.
inline constexpr std::uint64_t kOptions = 0xEFFFFF;
inline constexpr std::string_view kHeldOff = "held off while recording or transcribing";
inline constexpr std::string_view kAllowed = "allowed again (idle)";
inline constexpr auto kCheckEvery = std::chrono::seconds(2);

// An activity held against napping; it ends when destroyed.
class Activity {
 public:
  virtual ~Activity() = default;
};

class NapLayer {
 public:
  virtual ~NapLayer() = default;
  virtual std::unique_ptr<Activity> begin(std::string_view reason, std::uint64_t options) = 0;
};

// Whether a recording runs or stops (a microphone only lent to voice
// enrolment does not count) or a processing job holds the pipeline.
bool busy(App& app);

// Holds one activity while busy; logs only the two changes.
class Guard {
 public:
  explicit Guard(std::shared_ptr<NapLayer> layer) : layer_(std::move(layer)) {}
  void check(bool busy);

 private:
  std::shared_ptr<NapLayer> layer_;
  std::unique_ptr<Activity> held_;
  bool holding_ = false;
};

// One pause between checks; false ends the loop (only tests end it).
using Pause = std::function<bool()>;

// The loop on the calling thread: checks at once, then after every pause.
void run(App& app, Guard& guard, const Pause& pause);

// Starts the thread, which checks every 2 seconds until the process ends.
// Without a registered layer, or when the thread cannot start, it logs why.
void start(App& app);

}  // namespace corvane::app_nap
