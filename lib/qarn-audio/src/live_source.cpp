#include "qarn_audio/live_source.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

#include <fmt/format.h>

#include "qarn_audio/permission.hpp"
#include "qarn_log/panic.hpp"

namespace qarn_audio::source {

std::atomic<std::uint32_t> TAP_COUNTER{0};

namespace {

using device_layer::BufferTiming;
using device_layer::Device;
using device_layer::Host;
using device_layer::SampleFormat;
using device_layer::StreamConfig;

template <class T>
T load(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

// What a capture thread and its source share: the message queue from the
// stream's callbacks, the stop request, and the answer to the open.
struct StreamSource::Shared {
  // A chunk of audio, or the news that the stream was lost.
  struct Msg {
    bool lost = false;
    Chunk chunk;
  };

  std::mutex mutex;
  std::condition_variable cv;
  std::deque<Msg> msgs;
  bool closed = false;  // the capture thread ended; nothing more will come
  bool stop = false;
  std::optional<Result<void>> ready;

  void push(Msg msg) {
    {
      std::lock_guard lock(mutex);
      if (closed) return;
      msgs.push_back(std::move(msg));
    }
    cv.notify_all();
  }
  void answer(Result<void> result) {
    {
      std::lock_guard lock(mutex);
      ready = std::move(result);
    }
    cv.notify_all();
  }
  void close() {
    {
      std::lock_guard lock(mutex);
      closed = true;
    }
    cv.notify_all();
  }
};

std::string device_name(const Device& device) {
  return device.description ? *device.description : std::string(kUnknownDevice);
}

bool Watch::changed(Host& host) const {
  if (kind == Kind::None) return false;
  auto now = kind == Kind::DefaultInput ? host.default_input() : host.default_output();
  if (!now) return uid.has_value();
  return !uid || *uid != now->id;
}

bool is_supported(SampleFormat format) {
  switch (format) {
    case SampleFormat::I16:
    case SampleFormat::I24:
    case SampleFormat::I32:
    case SampleFormat::U16:
    case SampleFormat::F32:
    case SampleFormat::F64: return true;
    default: return false;
  }
}

std::vector<float> to_f32(const void* bytes, std::size_t size, SampleFormat format) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  std::size_t width = device_layer::sample_bytes(format);
  std::size_t n = size / width;
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i, p += width) {
    switch (format) {
      case SampleFormat::I16: out[i] = static_cast<float>(load<std::int16_t>(p)) / 32768.0f; break;
      case SampleFormat::U16:
        out[i] = static_cast<float>(static_cast<std::int32_t>(load<std::uint16_t>(p)) - 32768) / 32768.0f;
        break;
      case SampleFormat::I24: {
        // The upper byte of the word may be unset: extend the sign from bit 23.
        auto word = static_cast<std::int32_t>(load<std::uint32_t>(p) << 8) >> 8;
        out[i] = static_cast<float>(word) / 8388608.0f;
        break;
      }
      case SampleFormat::I32: out[i] = static_cast<float>(static_cast<double>(load<std::int32_t>(p)) / 2147483648.0); break;
      case SampleFormat::F32: out[i] = load<float>(p); break;
      case SampleFormat::F64: out[i] = static_cast<float>(load<double>(p)); break;
      default: out[i] = 0.0f; break;
    }
  }
  return out;
}

std::uint64_t Stamper::stamp(const BufferTiming& timing, const Clock& clock) {
  auto now = static_cast<std::int64_t>(clock.now_us());
  std::int64_t offset = now - timing.callback_us;
  if (!min_offset_us_ || offset < *min_offset_us_) min_offset_us_ = offset;
  std::int64_t t = timing.capture_us.value_or(0) + *min_offset_us_;
  if (t < 0) return 0;
  return static_cast<std::uint64_t>(std::min(t, now)) / 1000;
}

namespace {

// What a running capture thread keeps alive.
struct Held {
  std::unique_ptr<device_layer::InputStream> stream;
  Watch watch;
  bool tap_watched = false;

  // The stream first, so no callback runs once the watch has let go.
  void release() {
    stream.reset();
    if (tap_watched) permission::TAP_WATCH.end();
    tap_watched = false;
  }
};

struct Target {
  std::string input_id;
  std::string stream_name;
  Watch watch;
};

Result<Target> microphone_target(Host& host, const std::optional<std::string>& name) {
  if (name) {
    auto inputs = host.inputs();
    if (inputs) {
      for (const auto& d : *inputs) {
        if (device_name(d) == *name) return Target{d.id, "qarn microphone", Watch{}};
      }
    }
  }
  // A chosen microphone that is not connected falls back to the default,
  // which is then followed like any default.
  auto device = host.default_input();
  if (!device) return std::unexpected(Error::device("no default input device"));
  return Target{device->id, "qarn microphone", Watch{Watch::Kind::DefaultInput, device->id}};
}

Result<Target> system_audio_target(Host& host) {
  auto output = host.default_output();
  Watch watch{Watch::Kind::DefaultOutput, output ? std::optional(output->id) : std::nullopt};
  if (!output || !output->monitor) return std::unexpected(Error::device("no default output device"));
  std::uint32_t n = TAP_COUNTER.fetch_add(1);
  return Target{*output->monitor, fmt::format("qarn system audio {}.{}", getpid(), n), std::move(watch)};
}

Result<Held> build(Host& host, StreamKind kind, const std::optional<std::string>& name,
                   std::shared_ptr<const Clock> clock, std::shared_ptr<StreamSource::Shared> shared) {
  bool system = kind == StreamKind::SystemAudio;
  auto target = system ? system_audio_target(host) : microphone_target(host, name);
  if (!target) return std::unexpected(target.error());
  StreamConfig config = QARN_TRY(host.input_config(target->input_id));
  if (!is_supported(config.format))
    return std::unexpected(
        Error::device(fmt::format("unsupported sample format {}", device_layer::short_name(config.format))));

  device_layer::StreamCallbacks callbacks;
  callbacks.data = [shared, clock, config, system, stamper = Stamper{}](
                       const void* bytes, std::size_t size, const BufferTiming& timing) mutable {
    std::vector<float> samples = to_f32(bytes, size, config.format);
    if (system && std::any_of(samples.begin(), samples.end(), [](float s) { return s != 0.0f; }))
      permission::TAP_WATCH.sound();
    std::uint64_t at_ms = stamper.stamp(timing, *clock);
    shared->push(StreamSource::Shared::Msg{false, Chunk{std::move(samples), at_ms, config.rate, config.channels}});
  };
  callbacks.error = [shared](device_layer::StreamError error) {
    if (error == device_layer::StreamError::Underrun || error == device_layer::StreamError::Overrun) return;
    shared->push(StreamSource::Shared::Msg{true, {}});
  };
  Held held;
  held.stream = QARN_TRY(host.build_input(target->input_id, target->stream_name, config, std::move(callbacks)));
  held.watch = std::move(target->watch);
  if (system) {
    permission::TAP_WATCH.begin();
    held.tap_watched = true;
  }
  return held;
}

void capture_body(std::shared_ptr<Host> host, StreamKind kind, std::optional<std::string> name,
                  std::shared_ptr<const Clock> clock, std::shared_ptr<StreamSource::Shared> shared) {
  // Whatever happens here, the source must learn that nothing more comes.
  struct CloseOnExit {
    StreamSource::Shared& shared;
    ~CloseOnExit() { shared.close(); }
  } close_on_exit{*shared};

  auto built = build(*host, kind, name, clock, shared);
  if (!built) {
    shared->answer(std::unexpected(built.error()));
    return;
  }
  Held held = std::move(*built);
  if (auto started = held.stream->start(); !started) {
    held.release();
    shared->answer(std::unexpected(started.error()));
    return;
  }
  shared->answer({});

  bool armed = held.watch.kind != Watch::Kind::None;
  std::unique_lock lock(shared->mutex);
  while (!shared->stop) {
    if (shared->cv.wait_for(lock, std::chrono::milliseconds(kWatchPeriodMs), [&] { return shared->stop; })) break;
    if (!armed) continue;
    lock.unlock();
    bool changed = held.watch.changed(*host);
    lock.lock();
    if (changed) {
      shared->msgs.push_back(StreamSource::Shared::Msg{true, {}});
      shared->cv.notify_all();
      armed = false;
    }
  }
  lock.unlock();
  held.release();
}

}  // namespace

Result<std::unique_ptr<StreamSource>> StreamSource::open(std::shared_ptr<Host> host, StreamKind kind,
                                                         std::optional<std::string> name,
                                                         std::shared_ptr<const Clock> clock) {
  auto shared = std::make_shared<Shared>();
  std::string thread_name(kind == StreamKind::Microphone ? kMicCaptureThread : kTapCaptureThread);
  std::thread thread;
  try {
    thread = qarn_log::spawn_named(thread_name, [host, kind, name, clock, shared] {
      capture_body(host, kind, name, clock, shared);
    });
  } catch (const std::system_error& e) {
    return std::unexpected(Error::io(fmt::format("cannot start {}: {}", thread_name, e.what())));
  }
  std::unique_lock lock(shared->mutex);
  bool answered = shared->cv.wait_for(lock, std::chrono::milliseconds(kStartTimeoutMs),
                                      [&] { return shared->ready.has_value() || shared->closed; });
  if (!answered || !shared->ready) {
    // The thread may still be building; it ends on its own once it sees the stop.
    shared->stop = true;
    lock.unlock();
    shared->cv.notify_all();
    thread.detach();
    return std::unexpected(Error::device("capture stream did not start in time"));
  }
  Result<void> ready = std::move(*shared->ready);
  lock.unlock();
  if (!ready) {
    thread.join();
    return std::unexpected(ready.error());
  }
  return std::make_unique<StreamSource>(std::move(shared), std::move(thread), std::move(clock));
}

StreamSource::~StreamSource() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stop = true;
  }
  shared_->cv.notify_all();
  if (thread_.joinable()) thread_.join();
}

Next StreamSource::next() {
  std::unique_lock lock(shared_->mutex);
  shared_->cv.wait_for(lock, std::chrono::milliseconds(kSilentAfterMs),
                       [&] { return !shared_->msgs.empty() || shared_->closed; });
  if (shared_->msgs.empty()) {
    if (shared_->closed) return Lost{};
    lock.unlock();
    return Silent{clock_->now_ms()};
  }
  Shared::Msg msg = std::move(shared_->msgs.front());
  shared_->msgs.pop_front();
  if (msg.lost) return Lost{};
  return std::move(msg.chunk);
}

Result<std::unique_ptr<FrameSource>> DevioMicFactory::open() {
  auto source = QARN_TRY(StreamSource::open(host_, StreamKind::Microphone, name_, clock_));
  return std::unique_ptr<FrameSource>(std::move(source));
}

Result<std::unique_ptr<FrameSource>> DevioLoopbackFactory::open() {
  auto source = QARN_TRY(StreamSource::open(host_, StreamKind::SystemAudio, std::nullopt, clock_));
  return std::unique_ptr<FrameSource>(std::move(source));
}

Result<capture::Recorder> start_recording(const std::filesystem::path& folder, const DeviceChoice& choice,
                                          std::shared_ptr<device_layer::Host> host) {
  std::shared_ptr<const Clock> clock = SystemClock::start_now();
  return capture::Recorder::start_with(folder, std::make_unique<DevioMicFactory>(host, choice.mic, clock),
                                       std::make_unique<DevioLoopbackFactory>(host, clock), clock);
}

Result<capture::MicRecorder> start_mic_recording(const std::filesystem::path& path, const DeviceChoice& choice,
                                                 std::shared_ptr<device_layer::Host> host) {
  std::shared_ptr<const Clock> clock = SystemClock::start_now();
  return capture::MicRecorder::start_with(path, std::make_unique<DevioMicFactory>(host, choice.mic, clock), clock);
}

}  // namespace qarn_audio::source
