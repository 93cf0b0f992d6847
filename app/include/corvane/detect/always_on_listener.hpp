// The listening thread's passes: each reads the control record, follows the
// holds and the splitter settings, reads the microphone once (or tries to
// open it) and publishes the always-on status. `run_engine` loops over
// `pass`, waiting as it answers; tests call `pass` themselves on a clock they
// move.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "corvane/detect/always_on.hpp"
#include "corvane/detect/conversations.hpp"
#include "corvane/detect/status.hpp"
#include "corvane/shell/app.hpp"

namespace corvane::detect::always_on {

// The delay before the next open attempt after the n-th failure in a row
// (n from 0): 250, 500, 1000 ms, then 2 s, and 10 s from the 31st.
std::uint64_t retry_delay_ms(std::uint32_t failures);

class Listener {
 public:
  // None without `AlwaysOn` or the shared state.
  static std::unique_ptr<Listener> make(App& app, std::shared_ptr<Clock> clock,
                                        std::unique_ptr<SourceFactory> microphones);

  // One pass; none once listening stopped, else how long to wait on the
  // engine wake (zero: go on at once).
  std::optional<std::chrono::milliseconds> pass();

  const Engine& engine() const { return engine_; }
  const std::optional<status::AlwaysOnStatus>& last_status() const { return last_status_; }

  Listener(App& app, std::shared_ptr<AlwaysOn> control, std::shared_ptr<Clock> clock,
           std::unique_ptr<SourceFactory> microphones, Engine engine);

 private:
  enum class Reason { Recording, Locked, Dictation };

  std::optional<Reason> hold_reason(const Ctl& ctl);
  bool screen_locked(const Ctl& ctl);
  void follow_holds(const Ctl& ctl, std::optional<Reason> reason);
  void read_microphone();
  void try_microphone();
  void publish(std::optional<Reason> reason);
  std::chrono::milliseconds wait() const;
  void stopped();

  App& app_;
  std::shared_ptr<AlwaysOn> control_;
  std::shared_ptr<Clock> clock_;
  std::unique_ptr<SourceFactory> microphones_;
  Engine engine_;
  bool mic_ok_ = true;
  bool released_ = false;
  std::uint32_t failures_ = 0;
  std::uint64_t next_attempt_ms_ = 0;
  std::optional<std::pair<bool, std::uint64_t>> lock_cache_;
  std::optional<std::uint64_t> counted_at_ms_;
  std::optional<status::AlwaysOnStatus> last_status_;
};

}  // namespace corvane::detect::always_on
