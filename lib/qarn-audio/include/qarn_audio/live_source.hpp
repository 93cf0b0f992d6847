// The live sources of a recording: the microphone and the computer's own
// sound (the monitor of the default output), behind the `FrameSource` and
// `SourceFactory` interfaces the track writers use. Each open source runs its
// device stream on a capture thread of its own, stamps every buffer with the
// recording's shared clock and hands it over through an unbounded queue; a
// stream failure or a change of the default device it follows is reported as
// `Lost`, and the writer reopens it.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "qarn_audio/capture.hpp"
#include "qarn_audio/device_layer.hpp"
#include "qarn_audio/source.hpp"

namespace qarn_audio::source {

inline constexpr std::string_view kMicCaptureThread = "qarn-audio-mic-capture";
inline constexpr std::string_view kTapCaptureThread = "qarn-audio-tap-capture";
inline constexpr std::string_view kUnknownDevice = "unknown device";
// How long opening waits for the capture thread's stream to start.
inline constexpr std::uint64_t kStartTimeoutMs = 5'000;
// How often a capture thread looks whether its default device changed.
inline constexpr std::uint64_t kWatchPeriodMs = 500;
// How long `next` waits before answering Silent.
inline constexpr std::uint64_t kSilentAfterMs = 100;

// Numbers the system-audio streams this process opens.
extern std::atomic<std::uint32_t> TAP_COUNTER;

// The device's name as the device list shows it, or "unknown device".
std::string device_name(const device_layer::Device& device);

// Decides that the device in use is no longer the one to record from.
struct Watch {
  enum class Kind { None, DefaultInput, DefaultOutput };
  Kind kind = Kind::None;
  // The default device's UID when the stream was built.
  std::optional<std::string> uid;

  bool changed(device_layer::Host& host) const;
};

// Device buffers to interleaved f32 samples.
std::vector<float> to_f32(const void* bytes, std::size_t size, device_layer::SampleFormat format);
bool is_supported(device_layer::SampleFormat format);

// Turns a buffer's host instants into a shared-clock stamp. The offset between
// the two clocks is taken as the smallest seen, so a late callback never
// pushes later stamps back; a stamp is never later than the clock's now.
class Stamper {
 public:
  std::uint64_t stamp(const device_layer::BufferTiming& timing, const Clock& clock);

 private:
  std::optional<std::int64_t> min_offset_us_;
};

enum class StreamKind { Microphone, SystemAudio };

class StreamSource final : public FrameSource {
 public:
  struct Shared;

  static Result<std::unique_ptr<StreamSource>> open(std::shared_ptr<device_layer::Host> host, StreamKind kind,
                                                    std::optional<std::string> name,
                                                    std::shared_ptr<const Clock> clock);
  ~StreamSource() override;
  Next next() override;

  StreamSource(std::shared_ptr<Shared> shared, std::thread thread, std::shared_ptr<const Clock> clock)
      : shared_(std::move(shared)), thread_(std::move(thread)), clock_(std::move(clock)) {}

 private:
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
  std::shared_ptr<const Clock> clock_;
};

class DevioMicFactory final : public SourceFactory {
 public:
  DevioMicFactory(std::shared_ptr<device_layer::Host> host, std::optional<std::string> name,
                  std::shared_ptr<const Clock> clock)
      : host_(std::move(host)), name_(std::move(name)), clock_(std::move(clock)) {}
  Result<std::unique_ptr<FrameSource>> open() override;

 private:
  std::shared_ptr<device_layer::Host> host_;
  std::optional<std::string> name_;
  std::shared_ptr<const Clock> clock_;
};

class DevioLoopbackFactory final : public SourceFactory {
 public:
  DevioLoopbackFactory(std::shared_ptr<device_layer::Host> host, std::shared_ptr<const Clock> clock)
      : host_(std::move(host)), clock_(std::move(clock)) {}
  Result<std::unique_ptr<FrameSource>> open() override;

 private:
  std::shared_ptr<device_layer::Host> host_;
  std::shared_ptr<const Clock> clock_;
};

// A two-track recording of the live microphone and system audio into folder,
// on a clock starting now. The output device of the choice is not used:
// system audio is whatever the default output plays.
Result<capture::Recorder> start_recording(const std::filesystem::path& folder, const DeviceChoice& choice,
                                          std::shared_ptr<device_layer::Host> host);

// The live microphone alone into one file.
Result<capture::MicRecorder> start_mic_recording(const std::filesystem::path& path, const DeviceChoice& choice,
                                                 std::shared_ptr<device_layer::Host> host);

}  // namespace qarn_audio::source
