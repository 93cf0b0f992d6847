// The live microphone capture: the audio library's microphone-only recorder
// on the chosen microphone of the program's sound server.
#include "corvane/recording/mic_capture.hpp"

#include <optional>

#include "qarn_audio/capture.hpp"
#include "qarn_audio/live_source.hpp"

namespace corvane::mic_capture {
namespace {

class LiveCapture final : public Capture {
 public:
  explicit LiveCapture(qarn_audio::capture::MicRecorder recorder) { recorder_.emplace(std::move(recorder)); }

  float level() const override { return recorder_ ? recorder_->level() : 0.0f; }
  std::uint64_t elapsed_ms() const override { return recorder_ ? recorder_->elapsed_ms() : 0; }
  void request_stop() override {
    if (recorder_) recorder_->request_stop();
  }
  qarn_support::Result<void, std::string> stop() override {
    if (!recorder_) return {};
    auto stopped = std::move(*recorder_).stop();
    recorder_.reset();
    if (!stopped) return std::unexpected(stopped.error().message());
    return {};
  }

 private:
  std::optional<qarn_audio::capture::MicRecorder> recorder_;
};

}  // namespace

StartCapture live_capture(std::optional<std::string> mic, std::shared_ptr<qarn_audio::device_layer::Host> host) {
  using Started = qarn_support::Result<std::unique_ptr<Capture>, std::string>;
  return [mic = std::move(mic), host = std::move(host)](const std::filesystem::path& path) -> Started {
    auto started = qarn_audio::source::start_mic_recording(path, qarn_audio::source::DeviceChoice{.mic = mic}, host);
    if (!started) return std::unexpected(started.error().message());
    return std::make_unique<LiveCapture>(std::move(*started));
  };
}

}  // namespace corvane::mic_capture
