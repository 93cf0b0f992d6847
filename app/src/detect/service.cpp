// The detection service: the application side of call detection and the one place where its state lives.
#include "corvane/detect/service.hpp"

#include <chrono>
#include <limits>

#include "corvane/bridge/helpers.hpp"
#include "corvane/detect/always_on.hpp"
#include "corvane/detect/conversations.hpp"
#include "corvane/detect/login.hpp"
#include "corvane/detect/mark_hotkey.hpp"
#include "corvane/detect/notify_macos.hpp"
#include "corvane/detect/queue.hpp"
#include "corvane/detect/tray.hpp"
#include "corvane/detect/windows.hpp"
#include "corvane/detect/worker.hpp"
#include "corvane/shell/backend_start.hpp"
#include "corvane/shell/events.hpp"
#include "corvane/shell/state.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/settings/settings.hpp"
#include "qarn_core/text/unicode.hpp"
#include "qarn_detect/autostart.hpp"
#include "qarn_log/log.hpp"
#include "qarn_log/panic.hpp"
#include "qarn_support/text.hpp"

namespace corvane::detect::service {
namespace {

namespace autostart = qarn_detect::autostart;
using recorder::RecState;
using recorder::StartOutcome;

std::uint64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::int64_t signed_ms(std::uint64_t ms) {
  return static_cast<std::int64_t>(std::min<std::uint64_t>(ms, std::numeric_limits<std::int64_t>::max()));
}

// An "always this meeting" answer needs a title of the meeting's own.
Choice adjusted(Choice choice, const qarn_detect::detector::Offer& offer) {
  if (choice != Choice::AlwaysMeeting) return choice;
  const std::string_view title = qarn_support::trim(offer.title);
  const bool own_title = !title.empty() && qarn_core::unicode_lower(title) !=
                                               qarn_core::unicode_lower(offer.app_name + " call");
  return !offer.bare_browser && own_title ? choice : Choice::Record;
}

void start_detected(App& app, DetectService& service, const Event::Start& start) {
  auto shared = app.states().get<state::AppState>();
  if (!shared) {
    service.with_inner([&](Inner& inner) { inner.detector.on_recording_stopped(start.offer_id); });
    return;
  }
  service.with_inner([&](Inner& inner) { inner.pending_start = start.offer_id; });
  // Listening lets go of the microphone before the recording takes it, so the
  // two captures never overlap.
  auto listening = app.states().get<always_on::AlwaysOn>();
  if (listening) listening->set_recording_hold(true);
  auto source = qarn_core::repo::parse_source(start.source);
  const StartOutcome outcome = shared->recorder->start_tracked(source.value_or(qarn_core::repo::Source::unknown));

  if (outcome.kind == StartOutcome::Kind::Refused) {
    qarn_log::warn(kTarget, "detected call: the recording did not start: {}", outcome.text);
    service.with_inner([&](Inner& inner) {
      inner.pending_start.reset();
      inner.detector.on_recording_stopped(start.offer_id);
    });
    events::emit_error(app, outcome.text);
    if (listening) listening->set_recording_hold(shared->recorder->status().state != RecState::Idle);
    return;
  }
  const bool started = outcome.kind == StartOutcome::Kind::Started;
  service.with_inner([&](Inner& inner) {
    inner.pending_start.reset();
    // The recorder pushed its status from inside the start, so it is current.
    if (started && inner.recorder_state == RecState::Recording && inner.recorder_meeting == outcome.text)
      inner.detected_recording.emplace(outcome.text, start.offer_id);
    else
      inner.detector.on_recording_stopped(start.offer_id);
  });
  if (!started) {
    qarn_log::info(kTarget, "detected call: a recording was already running");
    return;
  }
  if (auto titled = qarn_core::repo::MeetingRepo(*shared->db).set_title(outcome.text, start.title); !titled)
    commands::log_core_error("detected meeting title", titled.error());
  shared->recorder->set_title(outcome.text, start.title);
}

// The stop runs on a thread of its own, so nobody waits for the recorder.
void stop_detected(App& app, DetectService& service, const Event::Stop& stop) {
  auto meeting = service.with_inner([&](Inner& inner) -> std::optional<std::string> {
    const auto& detected = inner.detected_recording;
    if (detected && detected->second == stop.offer_id && inner.recorder_state == RecState::Recording &&
        inner.recorder_meeting == detected->first)
      return detected->first;
    return std::nullopt;
  });
  auto shared = app.states().get<state::AppState>();
  if (!meeting || !shared) return;
  // On the service's own thread, which it ends with itself.
  const bool started = service.stopper().at(Timer::Clock::now(), [&app, recorder = shared->recorder, id = *meeting] {
    auto stopped = recorder->stop_if(id);
    if (!stopped) {
      qarn_log::warn(kTarget, "detected call: stop: {}", stopped.error());
      events::emit_error(app, stopped.error());
    } else if (*stopped) {
      notify_macos::post(app, "Orvek", kMeetingEnded);
    }
  });
  if (!started) qarn_log::error(kTarget, "detected call: cannot start the stop");
}

bool setup_done(App& app) {
  auto hooks = app.states().get<AccountHooks>();
  return !hooks || !hooks->setup_done || hooks->setup_done();
}

// Sets `start_at_login` for an install from before it was a choice: one that
// already has its autostart entry.
void keep_old_login_item(App& app) {
  const LoginKey key = login_key(app);
  auto entry = autostart::get(autostart::launch_agent_label(autostart::kBundleId));
  if (!entry || !*entry || key.start_at_login || key.restricted || !setup_done(app)) return;
  auto kept = change_settings(app, [](const DetectSettings& settings, const Ctx&) {
    DetectSettings changed = settings;
    changed.start_at_login = true;
    return qarn_support::Result<DetectSettings, std::string>(std::move(changed));
  });
  if (kept) qarn_log::info(kTarget, "start at login: kept on for an install from before it became a choice");
}

// Conversations a crash left open are settled before anything listens; the
// queue then takes them, and listening starts when the settings ask for it.
void start_always_on(App& app, const std::filesystem::path& data_dir) {
  auto shared = app.states().get<state::AppState>();
  if (!shared) return;
  const auto settings = app.states().get<DetectService>()->settings().always_on;
  always_on::repair_open_conversations(*shared->db, data_dir, settings.min_speech_s);
  const recorder::RecordingStatus now = shared->recorder->status();
  const bool recording = now.state == RecState::Recording;
  app.states().manage(std::make_shared<always_on::AlwaysOn>(recording, always_on::Seams::live()));
  queue::spawn(app);
  always_on::on_settings_changed(app);
}

// A recording or a voice read needs the microphone: listening stands aside,
// and a voice read waits a moment until it has.
void hold_always_on(App& app, const recorder::RecordingStatus& status) {
  auto listening = app.states().get<always_on::AlwaysOn>();
  if (!listening) return;
  listening->set_recording_hold(status.state != RecState::Idle || status.mic_reserved);
  if (status.mic_reserved && !listening->wait_released(std::chrono::milliseconds(500)))
    qarn_log::warn(kTarget, "always-on did not let go of the microphone in time for the voice read");
}

}  // namespace

RecorderState Inner::recorder_code() const {
  if (pending_start) return RecorderState::busy();
  switch (recorder_state) {
    case RecState::Idle: return RecorderState::idle();
    case RecState::Stopping: return RecorderState::busy();
    case RecState::Recording:
      if (detected_recording && recorder_meeting && *recorder_meeting == detected_recording->first)
        return RecorderState::recording_offer(detected_recording->second);
      return RecorderState::recording();
  }
  return RecorderState::busy();
}

status::DetectStatus DetectService::status(std::uint64_t now) const {
  return with_inner([&](const Inner& inner) { return status::status_of(inner, now); });
}

DetectSettings DetectService::settings() const {
  return with_inner([](const Inner& inner) { return inner.settings; });
}

bool DetectService::save_copy(const DetectSettings& settings) const {
  if (auto saved = settings.save(path_); !saved) {
    qarn_log::error(kTarget, "cannot save {}: {}", path_.string(), saved.error().message());
    return false;
  }
  return true;
}

bool DetectService::save() const {
  std::lock_guard lock(save_mutex_);
  return save_copy(settings());
}

void DetectService::wake() const {
  std::lock_guard lock(worker_mutex_);
  if (worker_) worker_->send(worker::Wake{});
}

void align_open_at_login(App& app) {
  if (auto hooks = app.states().get<AccountHooks>(); hooks && hooks->align_open_at_login) hooks->align_open_at_login();
}

void start(App& app, const std::filesystem::path& data_dir, AccountHooks account) {
  app.states().manage(std::make_shared<AccountHooks>(std::move(account)));
  const std::filesystem::path path = data_dir / kSettingsFile;
  Inner inner;
  inner.settings = DetectSettings::load(path);
  if (auto shared = app.states().get<state::AppState>()) {
    const recorder::RecordingStatus now = shared->recorder->status();
    inner.recorder_meeting = now.meeting_id;
    inner.recorder_state = now.state;
  }
  auto service = std::make_shared<DetectService>(path, std::move(inner));
  app.states().manage(service);
  keep_old_login_item(app);
  align_open_at_login(app);
  ensure_worker(app);
  if (!hotkey::register_chord(app)) qarn_log::warn(kTarget, "Mark this moment has no shortcut this run");
  start_always_on(app, data_dir);
}

void tick(App& app, std::uint64_t now, std::span<const Candidate> candidates) {
  auto service = app.states().get<DetectService>();
  if (!service) return;
  auto events = service->with_inner([&](Inner& inner) {
    const auto& until = inner.settings.paused_until_ms;
    const bool paused = until && signed_ms(now) < *until;
    return inner.detector.update(now, candidates, inner.recorder_code(), inner.settings, paused);
  });
  if (!events.empty()) {
    handle(app, service, std::move(events));
    return;
  }
  emit_status(app);
}

void handle(App& app, const std::shared_ptr<DetectService>& service, std::vector<Event> events) {
  for (const Event& event : events) {
    if (const auto* start = std::get_if<Event::Start>(&event.value)) {
      start_detected(app, *service, *start);
    } else if (const auto* stop = std::get_if<Event::Stop>(&event.value)) {
      stop_detected(app, *service, *stop);
    } else if (std::holds_alternative<Event::AppRule>(event.value) ||
               std::holds_alternative<Event::MeetingRule>(event.value)) {
      // A learned rule is written under the save lock, so that no settings
      // change in between is lost.
      std::lock_guard save_lock(service->save_mutex_);
      auto changed = service->with_inner([&](Inner& inner) -> std::optional<DetectSettings> {
        if (!inner.settings.apply(event)) return std::nullopt;
        return inner.settings;
      });
      if (changed) service->save_copy(*changed);
    }
    // Offers and withdrawals reach the person through the status.
  }
  emit_status(app);
}

qarn_support::Result<status::DetectStatus, std::string> respond(App& app, std::uint64_t offer_id, Choice choice) {
  auto service = app.states().get<DetectService>();
  if (!service) return std::unexpected(backend_start::service_missing(app, kStillStarting));
  auto events = service->with_inner([&](Inner& inner) -> std::optional<std::vector<Event>> {
    const auto& offer = inner.detector.offer();
    if (!offer || offer->id != offer_id) return std::nullopt;
    return inner.detector.respond(now_ms(), offer_id, adjusted(choice, *offer), inner.recorder_code());
  });
  if (!events) return std::unexpected(std::string(kNoLongerWaiting));
  handle(app, service, std::move(*events));
  return service->status(now_ms());
}

void emit_status(App& app) {
  auto service = app.states().get<DetectService>();
  if (!service) return;
  // The tray takes its own lock before the service's, so it is refreshed
  // before the emit lock is taken.
  tray::refresh(app);
  windows::follow_status(app);
  std::lock_guard emit_lock(service->emit_mutex_);
  auto changed = service->with_inner([](Inner& inner) -> std::optional<status::DetectStatus> {
    auto status = status::status_of(inner, now_ms());
    if (inner.last_status == status) return std::nullopt;
    inner.last_status = status;
    return status;
  });
  if (changed) events::emit(app, status::kStatusEvent, status::to_json(*changed));
}

void on_recorder_change(App& app, const recorder::RecordingStatus& status) {
  auto service = app.states().get<DetectService>();
  if (!service) return;
  service->with_inner([&](Inner& inner) {
    const auto& detected = inner.detected_recording;
    if (detected && (!status.meeting_id || status.state != RecState::Recording ||
                     *status.meeting_id != detected->first)) {
      inner.detector.on_recording_stopped(detected->second);
      inner.detected_recording.reset();
    }
    inner.recorder_meeting = status.meeting_id;
    inner.recorder_state = status.state;
  });
  hold_always_on(app, status);
  emit_status(app);
  service->wake();
}

qarn_support::Result<DetectSettings, std::string> change_settings(App& app, const Change& change) {
  auto service = app.states().get<DetectService>();
  if (!service) return std::unexpected(backend_start::service_missing(app, kStillStarting));
  const Ctx context = ctx(app);
  DetectSettings wanted;
  {
    // Held to the end, so that no other change comes between the check, the
    // save and the settings taking effect.
    std::lock_guard save_lock(service->save_mutex_);
    auto result = service->with_inner([&](Inner& inner) -> qarn_support::Result<std::optional<DetectSettings>, std::string> {
      auto changed = change(inner.settings, context);
      if (!changed) return std::unexpected(std::move(changed.error()));
      if (*changed == inner.settings) return std::optional<DetectSettings>();
      return std::optional<DetectSettings>(std::move(*changed));
    });
    if (!result) return std::unexpected(std::move(result.error()));
    if (!*result) return service->settings();
    wanted = std::move(**result);
    // Saved before it counts: a change the file does not keep is not made.
    if (!service->save_copy(wanted)) return std::unexpected(std::string(kNotSaved));
    service->with_inner([&](Inner& inner) { inner.settings = wanted; });
  }
  service->wake();
  emit_status(app);
  align_open_at_login(app);
  always_on::on_settings_changed(app);
  return wanted;
}

void set_always_on_status(App& app, status::AlwaysOnStatus status) {
  if (auto service = app.states().get<DetectService>())
    service->with_inner([&](Inner& inner) { inner.always_on = std::move(status); });
  emit_status(app);
}

void ensure_worker(App& app) {
  auto service = app.states().get<DetectService>();
  if (!service) return;
  std::lock_guard lock(service->worker_mutex_);
  if (!service->worker_) service->worker_ = worker::spawn(app);
}

Ctx ctx(App& app) {
  Ctx context;
  if (auto shared = app.states().get<state::AppState>()) {
    const auto settings = shared->settings();
    context.brumvel_device = settings.device_class == qarn_core::settings::DeviceClass::Brumvel;
    context.restricted = settings.work_pc_mode;
  }
  context.exe_target_ok = login::exe_target_ok();
  return context;
}

LoginKey login_key(App& app) {
  const Ctx context = ctx(app);
  LoginKey key{.restricted = context.restricted, .brumvel_device = context.brumvel_device};
  if (auto service = app.states().get<DetectService>())
    key.start_at_login = service->with_inner([](const Inner& inner) { return inner.settings.start_at_login; });
  return key;
}

}  // namespace corvane::detect::service
