// The recording ticker: every 100 ms while recording it moves the live view
// (level history, live speaker, live turns), stops a recording whose capture
// could not write, checks the free disk space every 30 s and stops the
// recording when the disk is almost full, and sends the recorder's status as
// "recording://status". Whatever the recorder does, it also hands over the
// stopped meetings that wait for their end to be saved or for room.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/recording/recorder.hpp"
#include "corvane/shell/app.hpp"

namespace corvane {

inline constexpr std::string_view kTickerThread = "qarn-rec-ticker";
inline constexpr std::uint64_t kTickMs = 100;
inline constexpr std::uint64_t kDiskCheckEveryMs = 30'000;
// A turn continues when the same speaker is heard within this much.
inline constexpr std::uint64_t kTurnJoinMs = 300;

// How the stop notice reaches a person who does not look at the window.
struct NoticeHooks {
  // Whether the main window is visible and not minimized.
  std::function<bool()> main_window_in_view;
  // Posts a system notification (title, body).
  std::function<void(std::string_view, std::string_view)> notify;
};

// "you", "others" or none for the two levels.
std::optional<std::string_view> live_speaker_for(float mic, float system);

// Updates the live fields of one tick at elapsed time `t`.
void update_live_fields(recorder::Active& active, float mic, float system, std::uint64_t t);

// Sends the status to the page as "recording://status"; a failed broadcast is
// only logged.
void send_status(App& app, const recorder::RecordingStatus& status);

// One tick's work after the sleep; the thread runs it every 100 ms with its
// own steady clock's milliseconds as `now_ms`.
void tick(App& app, recorder::Recorder& recorder, std::uint64_t now_ms);

// Installs the stop notice: "app://error" with the sentence, and a system
// notification when the main window is out of view.
void install_stop_notice(App& app, recorder::Recorder& recorder, NoticeHooks hooks);


// Installs the stop notice in the recorder and starts the ticker thread, which
// runs until the process ends. A failure to start is logged and returned false.
bool spawn_ticker(App& app, std::shared_ptr<recorder::Recorder> recorder, NoticeHooks hooks = {});

}  // namespace corvane
