// Choosing between the GPU and the CPU speech engine for one run: use the GPU
// engine when the card is free, wait for it while it is busy, and fall back to
// the CPU engine when there is no usable card or it stays busy too long. The
// probe and the clock are objects so that tests can script them.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "qarn_core/runtime/runtime.hpp"
#include "qarn_core/settings/gpu_status.hpp"
#include "qarn_core/settings/settings.hpp"

namespace qarn_core::pipeline::select {

inline constexpr std::chrono::seconds kProbeInterval{60};
inline constexpr std::chrono::seconds kGiveUpAfter{1200};

class GpuProbe {
 public:
  virtual ~GpuProbe() = default;
  // May block; always called on the blocking pool.
  virtual gpu_guard::GpuStatus check() = 0;
};

// The probe of this platform: there is no GPU engine here, so no usable card.
class SystemGpuProbe final : public GpuProbe {
 public:
  gpu_guard::GpuStatus check() override;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time since the clock was made.
  virtual std::chrono::nanoseconds elapsed() const = 0;
  virtual Awaitable<void> sleep(std::chrono::nanoseconds duration) = 0;
};

class SystemClock final : public Clock {
 public:
  SystemClock() : start_(std::chrono::steady_clock::now()) {}
  std::chrono::nanoseconds elapsed() const override { return std::chrono::steady_clock::now() - start_; }
  Awaitable<void> sleep(std::chrono::nanoseconds duration) override;

 private:
  std::chrono::steady_clock::time_point start_;
};

// Called before each sleep with the time waited so far and the latest status.
using WaitCallback = std::function<void(std::chrono::nanoseconds waited, const gpu_guard::GpuStatus& status)>;

namespace detail {
Awaitable<bool> choose_boxed(std::shared_ptr<GpuProbe> probe, std::shared_ptr<Clock> clock,
                             std::shared_ptr<WaitCallback> on_wait, settings::EngineChoice choice, bool has_gpu_engine);
}

// True: use the GPU engine; false: the CPU engine. Never fails. (The callback
// travels boxed: g++ 12 destroys a closure passed as a temporary argument to
// a coroutine twice.)
inline Awaitable<bool> choose(std::shared_ptr<GpuProbe> probe, std::shared_ptr<Clock> clock, WaitCallback on_wait,
                              settings::EngineChoice choice, bool has_gpu_engine) {
  return detail::choose_boxed(std::move(probe), std::move(clock), std::make_shared<WaitCallback>(std::move(on_wait)),
                              choice, has_gpu_engine);
}

}  // namespace qarn_core::pipeline::select
