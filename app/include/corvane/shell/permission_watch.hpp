// The permission watch: a thread that looks at the running recording every
// 2 seconds and tells the page ("permission://needed") when the system keeps
// the microphone or the computer's sound out of it, at most once of each kind
// per recording. The sound server has no per-program permission, so the
// microphone is refused only when the server refuses this program's streams;
// nobody is ever asked here.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvane/shell/app.hpp"
#include "qarn_audio/permission.hpp"

namespace qarn_audio::device_layer {
class Host;
}

namespace corvane::permission_watch {

inline constexpr std::string_view kTarget = "corvane::permission_watch";
inline constexpr std::string_view kThread = "qarn-permission-watch";
inline constexpr std::string_view kNeededEvent = "permission://needed";
inline constexpr std::string_view kMicrophone = "microphone";
inline constexpr std::string_view kSystemAudio = "system_audio";
inline constexpr std::string_view kMicrophoneMessage =
    "Linux is not letting Orvek use the microphone, so your voice is not in this recording. Turn on Orvek in "
    "Privacy > Microphone, then quit and reopen Orvek.";
// The sound server asks no permission for its outputs' sound: what keeps a
// call's other side out here is their program playing to an output Orvek
// does not record, which Orvek's own audio settings choose, for the next
// recording without a restart.
inline constexpr std::string_view kSystemAudioMessage =
    "Orvek has not heard any sound from your computer in this recording. If other people are talking, Linux may "
    "be keeping their side out: choose the output they play to in Settings > Audio and permissions, under System "
    "audio.";
inline constexpr auto kLookEvery = std::chrono::seconds(2);

enum class Action : std::uint8_t { MicNeeded = 0, SystemAudioNeeded = 1, AskMic = 2 };

// What the watch reads of the system; the live one asks the sound server and
// the system-audio capture's watch.
class Readings {
 public:
  virtual ~Readings() = default;
  virtual qarn_audio::permission::MicAccess mic_access() = 0;
  // None while no system-audio capture is watched; else (silent ms, heard).
  virtual std::optional<std::pair<std::uint64_t, bool>> system_audio_silence() = 0;
  virtual bool other_process_output_running() = 0;
  // Asks for the microphone and calls `answered` (granted) once, from any
  // thread; returns at once.
  virtual void ask_for_mic(std::function<void(bool granted)> answered) = 0;
};

std::unique_ptr<Readings> live_readings(std::shared_ptr<qarn_audio::device_layer::Host> sound_server);

// The watch's memory of the recording it watches; owned by its thread.
class Watch {
 public:
  // The actions for one look at the running recording's meeting (none when
  // nothing records) at `now_ms` on the monotonic clock, in order.
  std::vector<Action> look(const std::optional<std::string>& meeting_id, std::uint64_t now_ms, Readings& readings);

 private:
  struct Watched {
    std::string meeting_id;
    bool mic_warned = false;
    bool heard = false;
    bool system_warned = false;
    std::optional<std::uint64_t> output_since;
  };
  void look_at_system_audio(Watched& watched, bool new_recording, std::uint64_t now_ms, Readings& readings,
                            std::vector<Action>& actions);

  std::optional<Watched> watched_;
};

// The "permission://needed" payload: {"kind", "message"}.
std::string needed_json(std::string_view kind);

// One pause between looks; false ends the loop (only tests end it).
using Pause = std::function<bool()>;

// The loop on the calling thread: looks at once, then after every pause,
// at the recording of the shared state's recorder.
void run(App& app, Readings& readings, const std::function<std::uint64_t()>& now_ms, const Pause& pause);

// Logs the microphone's state and starts the thread, which looks every 2
// seconds until the process ends. A failure to start is logged.
void start(App& app);

}  // namespace corvane::permission_watch
