// The audio-device input layer: the sound server's devices, its defaults,
// input streams with a data and an error callback, and the programs playing
// sound. The live capture sources, the device list and the permission checks
// talk to the server only through `Host`, which their callers hand them: the
// desktop program's platform layer gives the real one (PulseAudio), tests a
// scripted one. This library includes no sound-server header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_audio/error.hpp"

namespace qarn_audio::device_layer {

// Sample formats a device may deliver. I24 is a 24-bit sample held in the low
// bits of a 32-bit word; all are native-endian.
enum class SampleFormat { I8, I16, I24, I32, I64, U8, U16, U24, U32, U64, F32, F64, DsdU8, DsdU16, DsdU32 };

// The format's short name, for example "I16" or "DsdU8".
std::string_view short_name(SampleFormat format);
// Bytes one sample of the format takes in a buffer.
std::size_t sample_bytes(SampleFormat format);

struct Device {
  // The server's stable name for the device; serves as its UID.
  std::string id;
  // Its human-readable description; none when the server gave none.
  std::optional<std::string> description;
  // For an output device: the input that carries what it plays.
  std::optional<std::string> monitor;
};

struct StreamConfig {
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
  SampleFormat format = SampleFormat::F32;
};

// Host monotonic instants of one buffer, in whole microseconds: when the
// callback ran, and when its first frame was captured (none when unknown).
struct BufferTiming {
  std::int64_t callback_us = 0;
  std::optional<std::int64_t> capture_us;
};

enum class StreamError {
  Underrun,
  Overrun,
  DeviceGone,     // the device disappeared or the server dropped the stream
  ServerGone,     // the connection to the sound server broke
  Other,
};

struct StreamCallbacks {
  // One call per input buffer on the layer's own thread; `bytes` holds whole
  // frames of the stream's format.
  std::function<void(const void* bytes, std::size_t size, const BufferTiming& timing)> data;
  std::function<void(StreamError error)> error;
};

// A built input stream; dropping it stops the stream and releases it.
class InputStream {
 public:
  virtual ~InputStream() = default;
  virtual Result<void> start() = 0;
};

// A program playing sound now.
struct PlayingClient {
  std::uint32_t pid = 0;
  std::string binary;
};

// Another program recording from an input now (not corked, not from an
// output's monitor).
struct RecordingClient {
  // 0 when the stream does not say.
  std::uint32_t pid = 0;
  std::string binary;
  // The stream's `application.id`; empty when it has none.
  std::string application_id;
};

// While it lives, the server's notices of recording streams coming, changing
// or going reach the callback given to `watch_recording`.
class Subscription {
 public:
  virtual ~Subscription() = default;
};

class Host {
 public:
  virtual ~Host() = default;
  // Devices that can record, monitors of outputs excluded.
  virtual Result<std::vector<Device>> inputs() = 0;
  // Devices that can play.
  virtual Result<std::vector<Device>> outputs() = 0;
  virtual std::optional<Device> default_input() = 0;
  virtual std::optional<Device> default_output() = 0;
  // The input configuration the device runs at natively.
  virtual Result<StreamConfig> input_config(const std::string& input_id) = 0;
  // `input_id` names an input or an output's monitor; `name` is the stream's
  // name as the server shows it.
  virtual Result<std::unique_ptr<InputStream>> build_input(const std::string& input_id, const std::string& name,
                                                           const StreamConfig& config,
                                                           StreamCallbacks callbacks) = 0;
  // Whether the server refuses this program's recording streams.
  virtual bool refuses_recording() = 0;
  // Every client stream playing now, with its process.
  virtual std::vector<PlayingClient> playing() = 0;
  // Every client stream recording from an input now, with its process.
  virtual Result<std::vector<RecordingClient>> recording() { return std::vector<RecordingClient>{}; }
  // Calls `changed` (on the layer's own thread, so it must return quickly)
  // whenever a recording stream comes, changes or goes; none when the server
  // cannot tell, and callers then poll.
  virtual std::unique_ptr<Subscription> watch_recording(std::function<void()> changed) {
    (void)changed;
    return nullptr;
  }
};

// Microseconds of the host's monotonic clock, the clock of `BufferTiming`.
std::int64_t host_now_us();

}  // namespace qarn_audio::device_layer
