#include "qarn_audio/source.hpp"

#include <thread>

namespace qarn_audio::source {

std::shared_ptr<SystemClock> SystemClock::start_now() {
  return std::make_shared<SystemClock>(std::chrono::steady_clock::now());
}

std::uint64_t SystemClock::now_ms() const {
  auto since = std::chrono::steady_clock::now() - start_;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::uint64_t SystemClock::now_us() const {
  auto since = std::chrono::steady_clock::now() - start_;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

void SystemClock::sleep_ms(std::uint64_t ms) const { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace qarn_audio::source
