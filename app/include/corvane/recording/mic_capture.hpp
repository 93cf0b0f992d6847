// The microphone on its own, recorded into a file: what a voice reading of
// the enrolment commands and a dictation take both record with. The live
// capture is the audio library's microphone-only recorder on the program's
// sound server; tests give their own `Capture`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "qarn_support/result.hpp"

namespace qarn_audio::device_layer {
class Host;
}

namespace corvane::mic_capture {

// The microphone recording of one reading as the reading uses it; the live
// one is the audio library's microphone-only recorder.
class Capture {
 public:
  virtual ~Capture() = default;
  // The microphone's latest level.
  virtual float level() const = 0;
  // Since the capture started; frozen once a stop was asked for.
  virtual std::uint64_t elapsed_ms() const = 0;
  // Asks the capture to end; may be called again harmlessly.
  virtual void request_stop() = 0;
  // Ends the capture and waits for it; the capture error's text.
  virtual qarn_support::Result<void, std::string> stop() = 0;
};

// Starts capturing into the path (creating its folder); the capture error's
// text when it cannot.
using StartCapture =
    std::function<qarn_support::Result<std::unique_ptr<Capture>, std::string>(const std::filesystem::path&)>;

// The live microphone (none: the system default) of the sound server.
StartCapture live_capture(std::optional<std::string> mic, std::shared_ptr<qarn_audio::device_layer::Host> host);

}  // namespace corvane::mic_capture
