// The permission watch's thread: it tells the page when the system keeps a source out of the recording.
#include "corvane/shell/permission_watch.hpp"

#include <system_error>
#include <thread>

#include "corvane/shell/events.hpp"
#include "corvane/shell/state.hpp"
#include "qarn_log/log.hpp"
#include "qarn_log/panic.hpp"
#include "views/dto_json.hpp"

namespace corvane::permission_watch {
namespace {

using qarn_audio::permission::MicAccess;

bool refused(MicAccess access) { return access == MicAccess::Restricted || access == MicAccess::Denied; }

class LiveReadings final : public Readings {
 public:
  explicit LiveReadings(std::shared_ptr<qarn_audio::device_layer::Host> host) : host_(std::move(host)) {}

  MicAccess mic_access() override {
    return host_ ? qarn_audio::permission::mic_access(*host_) : MicAccess::Authorized;
  }
  std::optional<std::pair<std::uint64_t, bool>> system_audio_silence() override {
    return qarn_audio::permission::system_audio_silence();
  }
  bool other_process_output_running() override {
    return host_ && qarn_audio::permission::other_process_output_running(*host_);
  }
  void ask_for_mic(std::function<void(bool)> answered) override {
    if (!host_) return answered(true);
    qarn_audio::permission::request_mic_access(host_, std::move(answered));
  }

 private:
  std::shared_ptr<qarn_audio::device_layer::Host> host_;
};

void act(App& app, Readings& readings, Action action) {
  if (action == Action::AskMic) {
    readings.ask_for_mic([](bool granted) {
      qarn_log::info(kTarget, "microphone permission asked at the start of a recording: {}",
                     granted ? "allowed" : "not allowed");
    });
    return;
  }
  const std::string_view kind = action == Action::MicNeeded ? kMicrophone : kSystemAudio;
  qarn_log::warn(kTarget, "recording: {} permission needed", kind);
  events::emit(app, kNeededEvent, needed_json(kind));
}

}  // namespace

std::unique_ptr<Readings> live_readings(std::shared_ptr<qarn_audio::device_layer::Host> sound_server) {
  return std::make_unique<LiveReadings>(std::move(sound_server));
}

std::vector<Action> Watch::look(const std::optional<std::string>& meeting_id, std::uint64_t now_ms,
                                Readings& readings) {
  if (!meeting_id) {
    watched_.reset();
    return {};
  }
  std::vector<Action> actions;
  const MicAccess access = readings.mic_access();
  const bool new_recording = !watched_ || watched_->meeting_id != *meeting_id;
  if (new_recording) {
    qarn_log::info(kTarget, "recording: microphone permission {}", qarn_audio::permission::to_text(access));
    watched_ = Watched{.meeting_id = *meeting_id};
    if (access == MicAccess::NotDetermined) actions.push_back(Action::AskMic);
  }
  // Also after a question asked at the start was refused: once per recording.
  if (refused(access) && !watched_->mic_warned) {
    watched_->mic_warned = true;
    actions.push_back(Action::MicNeeded);
  }
  look_at_system_audio(*watched_, new_recording, now_ms, readings, actions);
  return actions;
}

void Watch::look_at_system_audio(Watched& watched, bool new_recording, std::uint64_t now_ms, Readings& readings,
                                 std::vector<Action>& actions) {
  const auto silence = readings.system_audio_silence();
  if (!silence) {
    watched.output_since.reset();
    return;
  }
  watched.heard = watched.heard || silence->second;
  if (watched.heard || watched.system_warned) {
    watched.output_since.reset();
    return;
  }
  // Another program's sound must last without a break: a pause restarts it.
  const bool others_playing = readings.other_process_output_running();
  if (!others_playing) {
    watched.output_since.reset();
  } else if (!watched.output_since || new_recording) {
    watched.output_since = now_ms;
  }
  const std::uint64_t others_ms =
      others_playing && now_ms >= *watched.output_since ? now_ms - *watched.output_since : 0;
  watched.system_warned = qarn_audio::permission::should_warn_system_audio(silence->first, false, others_ms, false);
  if (watched.system_warned) actions.push_back(Action::SystemAudioNeeded);
}

std::string needed_json(std::string_view kind) {
  const std::string_view message = kind == kMicrophone ? kMicrophoneMessage : kSystemAudioMessage;
  return dto::dump({{"kind", kind}, {"message", message}});
}

void run(App& app, Readings& readings, const std::function<std::uint64_t()>& now_ms, const Pause& pause) {
  Watch watch;
  do {
    std::optional<std::string> meeting_id;
    if (auto shared = app.states().get<state::AppState>()) {
      if (auto position = shared->recorder->position()) meeting_id = std::move(position->first);
    }
    for (Action action : watch.look(meeting_id, now_ms(), readings)) act(app, readings, action);
  } while (pause());
}

void start(App& app) {
  auto shared = app.states().get<state::AppState>();
  std::shared_ptr<Readings> readings = live_readings(shared ? shared->sound_server : nullptr);
  qarn_log::info(kTarget, "microphone permission: {} (read at start, not asked)",
                 qarn_audio::permission::to_text(readings->mic_access()));
  try {
    qarn_log::spawn_named(std::string(kThread), [&app, readings] {
      run(app, *readings, qarn_audio::permission::mono_ms, [] {
        std::this_thread::sleep_for(kLookEvery);
        return true;
      });
    }).detach();
  } catch (const std::system_error& e) {
    qarn_log::warn(kTarget, "cannot start the permission watch: {}", e.what());
  }
}

}  // namespace corvane::permission_watch
