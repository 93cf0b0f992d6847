// The recording ticker's thread: the live view every 100 ms, a capture that
// stopped itself, the disk check every 30 s and the status event.
#include "corvane/shell/ticker.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include <nlohmann/json.hpp>

#include "corvane/recording/disk.hpp"
#include "corvane/shell/events.hpp"
#include "corvane/shell/state.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_log/log.hpp"
#include "qarn_log/panic.hpp"

namespace corvane {
namespace {

constexpr std::string_view kShellTarget = "corvane";
constexpr std::string_view kNotificationTitle = "Orvek";

// 1 -> 0 dB, 0 -> -60 dB.
float as_db(float level) { return (1.0f - std::clamp(level, 0.0f, 1.0f)) * -60.0f; }

}  // namespace

std::optional<std::string_view> live_speaker_for(float mic, float system) {
  float d_mic = as_db(mic);
  float d_system = as_db(system);
  if (std::max(d_mic, d_system) < -50.0f) return std::nullopt;
  if (d_mic - d_system >= 5.99f) return "you";
  if (d_system - d_mic >= 5.99f) return "others";
  return std::nullopt;
}

void update_live_fields(recorder::Active& a, float mic, float system, std::uint64_t t) {
  // A level that is not a number counts as missing.
  std::optional<float> louder;
  for (float v : {mic, system})
    if (!std::isnan(v)) louder = louder ? std::max(*louder, v) : v;
  if (louder) {
    if (a.levels.size() >= recorder::Active::kLevelHistory) a.levels.pop_front();
    a.levels.push_back(*louder);
  }
  a.live_speaker = a.paused ? std::nullopt : live_speaker_for(mic, system);
  if (!a.live_speaker) return;
  if (!a.live_turns.empty() && a.live_turns.back().speaker_key == *a.live_speaker &&
      t <= a.live_turns.back().end_ms + kTurnJoinMs) {
    a.live_turns.back().end_ms = t;
    return;
  }
  if (a.live_turns.size() >= recorder::Active::kMaxLiveTurns) a.live_turns.pop_front();
  a.live_turns.push_back(recorder::LiveTurn{std::string(*a.live_speaker), t < kTickMs ? 0 : t - kTickMs, t});
}

namespace {

// Stops the meeting's recording for want of disk and tells the person why; a
// stop that failed is logged and told all the same.
void stop_for_low_disk(recorder::Recorder& rec, const std::string& meeting_id, const std::string& sentence) {
  auto stopped = rec.stop_if(meeting_id);
  if (!stopped) {
    qarn_log::warn(recorder::kTarget, "meeting {}: low-disk stop: {}", meeting_id, stopped.error());
    rec.send_stop_notice(sentence);
  } else if (*stopped) {
    rec.send_stop_notice(sentence);
  }
}

// The meeting a "meeting://updated" payload names.
std::optional<std::string> updated_meeting(std::string_view payload) {
  const auto json = nlohmann::json::parse(payload, nullptr, false);
  if (!json.is_object() || !json.contains("id") || !json["id"].is_string()) return std::nullopt;
  return json["id"].get<std::string>();
}

}  // namespace

void tick(App& app, recorder::Recorder& rec, std::uint64_t now_ms) {
  std::optional<std::string> disk_check_for;
  std::optional<std::string> failed_for;
  auto snapshot = rec.update_live([&](recorder::Active& a) {
    // A capture that could not write has stopped itself and its time stands
    // still, so nothing else of this tick would ever move again.
    if (a.capture->fault() != recorder::CaptureFault::None) {
      failed_for = a.meeting_id;
      return;
    }
    auto [mic, system] = a.capture->levels();
    update_live_fields(a, mic, system, a.capture->elapsed_ms());
    // By the ticker's clock, not the recording's: a recording whose time
    // stopped must still be checked.
    if (!a.last_disk_check_ms) {
      a.last_disk_check_ms = now_ms;
    } else if (now_ms - *a.last_disk_check_ms >= kDiskCheckEveryMs) {
      a.last_disk_check_ms = now_ms;
      disk_check_for = a.meeting_id;
    }
  });
  if (!snapshot) return;

  if (failed_for) {
    qarn_log::warn(recorder::kTarget, "meeting {}: stopping, its audio could not be written", *failed_for);
    // Such a capture's stop fails with the fault's sentence, and the stop
    // has logged it.
    if (auto stopped = rec.stop_if(*failed_for); !stopped) rec.send_stop_notice(stopped.error());
    return;
  }
  if (disk_check_for) {
    auto free = rec.backend().free_space();
    if (free) {
      auto verdict = disk::while_recording(*free);
      if (verdict.kind == disk::Verdict::Kind::Stop) {
        qarn_log::warn(recorder::kTarget, "meeting {}: stopping, {} free", *disk_check_for, disk::human(*free));
        stop_for_low_disk(rec, *disk_check_for, verdict.sentence);
        return;
      }
      std::optional<std::string> warning;
      if (verdict.kind == disk::Verdict::Kind::Notice) warning = std::move(verdict.sentence);
      snapshot = rec.update_disk_warning(*disk_check_for, std::move(warning), std::move(*snapshot));
      if (!snapshot) return;
    }
  }
  send_status(app, *snapshot);
}

void send_status(App& app, const recorder::RecordingStatus& status) {
  const std::string payload = recorder::to_json(status);
  events::deliver(app, recorder::kStatusEvent, payload);
  if (auto sent = app.emit(recorder::kStatusEvent, payload); !sent)
    qarn_log::warn(kShellTarget, "emit status: {}", sent.error());
}

void install_stop_notice(App& app, recorder::Recorder& rec, NoticeHooks hooks) {
  rec.install_stop_notice(
      [&app, hooks](const std::string& sentence) {
        events::emit_error(app, sentence);
        if (hooks.main_window_in_view && hooks.main_window_in_view()) return;
        if (hooks.notify) hooks.notify(kNotificationTitle, sentence);
      },
      [&app](const std::string& sentence) { events::emit_error_withdrawn(app, sentence); });
  // A meeting deleted while it waits for room takes the promise to
  // transcribe it along at once, not when its wait next looks for room.
  events::listen(app, events::kMeetingUpdated, [&app, &rec](std::string_view payload) {
    const auto id = updated_meeting(payload);
    if (!id || !rec.promised(*id)) return;
    const auto shared = app.states().get<state::AppState>();
    if (!shared || !shared->db) return;
    const auto found = qarn_core::repo::MeetingRepo(*shared->db).get(*id);
    if (found && !found->has_value()) rec.meeting_gone(*id);
  });
}

bool spawn_ticker(App& app, std::shared_ptr<recorder::Recorder> rec, NoticeHooks hooks) {
  install_stop_notice(app, *rec, std::move(hooks));
  try {
    auto thread = qarn_log::spawn_named(std::string(kTickerThread), [&app, rec] {
      const auto start = std::chrono::steady_clock::now();
      for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
        auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // One failed tick must not end the live view for the rest of the run.
        qarn_log::catch_panic(kTickerThread, [&] { tick(app, *rec, static_cast<std::uint64_t>(now.count())); });
      }
    });
    thread.detach();
    return true;
  } catch (const std::system_error& e) {
    qarn_log::error(kShellTarget, "cannot start the meter ticker: {}", e.what());
    return false;
  }
}

}  // namespace corvane
