// Microphone access, and the watch on system-audio capture that tells how long
// it has heard nothing and whether other programs are playing meanwhile. The
// shell's permission commands and permission watch read these; the
// system-audio capture source writes the watch.
//
// The sound server has no per-program permission: recording is authorized
// unless the server refuses this program's streams.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "qarn_audio/device_layer.hpp"

namespace qarn_audio::permission {

enum class MicAccess { NotDetermined, Restricted, Denied, Authorized };

// "not_determined", "restricted", "denied" or "authorized".
std::string_view to_text(MicAccess access);

// Never asks the person; cheap enough for any thread.
MicAccess mic_access(device_layer::Host& host);

// Asks for access and calls `on_answer` (granted) once, on a thread of its
// own; returns at once.
void request_mic_access(std::shared_ptr<device_layer::Host> host, std::function<void(bool granted)> on_answer);

// Whole milliseconds since the first call in this process.
std::uint64_t mono_ms();

// The system-audio capture streams being watched now.
struct TapWatch {
  // When a watched stream last delivered sound, or when watching began.
  std::atomic<std::uint64_t> last_sound_ms{0};
  std::atomic<std::uint32_t> watchers{0};
  std::atomic<bool> heard{false};

  // A stream starts being watched; the first one restarts the measures.
  void begin();
  // A buffer with at least one non-zero sample arrived. No lock, no allocation:
  // it runs in the audio callback.
  void sound();
  // A stream stopped being watched; never goes below 0.
  void end();
};

extern TapWatch TAP_WATCH;

// None while no stream is watched; else (silent ms, heard).
std::optional<std::pair<std::uint64_t, bool>> system_audio_silence();

// Whether a program other than this one plays sound now.
bool other_process_output_running(device_layer::Host& host);

// True when both silences lasted at least 20 s and neither suppressing flag is set.
bool should_warn_system_audio(std::uint64_t silent_ms, bool suppress_a, std::uint64_t other_output_ms,
                              bool suppress_b);

}  // namespace qarn_audio::permission
