// What a capture source gives a track writer, and the clock they share.
// Sources stamp every chunk with the recording's shared clock, which starts
// when the capture starts; the writer places audio by those stamps. The live
// device sources implement `FrameSource` and `SourceFactory`; tests drive the
// writers with scripted ones and a clock they move by hand.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qarn_audio/error.hpp"

namespace qarn_audio::source {

class Clock {
 public:
  virtual ~Clock() = default;
  // Whole milliseconds since the clock's start.
  virtual std::uint64_t now_ms() const = 0;
  // Whole microseconds since the clock's start.
  virtual std::uint64_t now_us() const = 0;
  // Blocks the calling thread.
  virtual void sleep_ms(std::uint64_t ms) const = 0;
};

// The monotonic clock of a real recording.
class SystemClock final : public Clock {
 public:
  // A clock whose time 0 is now.
  static std::shared_ptr<SystemClock> start_now();
  explicit SystemClock(std::chrono::steady_clock::time_point start) : start_(start) {}

  std::uint64_t now_ms() const override;
  std::uint64_t now_us() const override;
  void sleep_ms(std::uint64_t ms) const override;

 private:
  std::chrono::steady_clock::time_point start_;
};

// Captured audio: interleaved samples, nominally -1..1, whose first frame was
// captured at `at_ms` on the shared clock.
struct Chunk {
  std::vector<float> samples;
  std::uint64_t at_ms = 0;
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
};

// Nothing arrived for a while; `at_ms` is the clock's time.
struct Silent {
  std::uint64_t at_ms = 0;
};

// The source failed (device gone, stream error, device changed) and must be
// reopened through its factory.
struct Lost {};

using Next = std::variant<Chunk, Silent, Lost>;

class FrameSource {
 public:
  // Dropping a source stops its capture.
  virtual ~FrameSource() = default;
  // Blocks for a bounded time (the live sources answer Silent after 100 ms).
  virtual Next next() = 0;
};

class SourceFactory {
 public:
  virtual ~SourceFactory() = default;
  virtual Result<std::unique_ptr<FrameSource>> open() = 0;
};

// Stands in for a lost source while the writer reopens it.
class Idle final : public FrameSource {
 public:
  Next next() override { return Lost{}; }
};

// The devices a recording asks for; empty means the system default. The
// output device is accepted and unused: system audio comes from every program.
struct DeviceChoice {
  std::optional<std::string> mic;
  std::optional<std::string> output;
};

}  // namespace qarn_audio::source
