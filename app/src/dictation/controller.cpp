// The controller's thread, its loop and the first half of a take: the
// capture, the cancel shortcut, the hand-over to delivery and the state it
// publishes. The take's transcription and completion are in take.cpp.
#include "corvane/dictation/controller.hpp"

#include <fmt/format.h>
#include <fmt/std.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "corvane/recording/recorder.hpp"
#include "corvane/shell/state.hpp"
#include "qarn_log/log.hpp"
#include "qarn_log/panic.hpp"
#include "qarn_support/utf8.hpp"

namespace corvane::dictation::controller {

namespace fs = std::filesystem;
using qarn_dictation::machine::ActionKind;
using qarn_dictation::machine::State;
using qarn_dictation::permission::Access;

namespace {

std::chrono::milliseconds hide_after(Phase phase) {
  if (phase == Phase::Cancelled) return std::chrono::milliseconds(1600);
  if (phase == Phase::Error) return std::chrono::milliseconds(3400);
  return std::chrono::milliseconds(2200);
}

std::uint64_t ms_between(Clock::time_point from, Clock::time_point to) {
  if (to <= from) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

}  // namespace

bool Channel::send(Msg msg) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    queue_.push_back(std::move(msg));
  }
  ready_.notify_one();
  return true;
}

Channel::Received Channel::receive_for(std::chrono::milliseconds limit, std::optional<Msg>& out) {
  std::unique_lock lock(mutex_);
  ready_.wait_for(lock, limit, [this] { return closed_ || !queue_.empty(); });
  if (!queue_.empty()) {
    out.emplace(std::move(queue_.front()));
    queue_.pop_front();
    return Received::Message;
  }
  return closed_ ? Received::Closed : Received::TimedOut;
}

void Channel::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

Controller::Controller(std::shared_ptr<Shared> shared, Surroundings surroundings)
    : shared_(std::move(shared)),
      world_(std::move(surroundings)),
      epoch_(world_.now()),
      machine_([&] {
        const auto settings = shared_->settings();
        return qarn_dictation::machine::Machine(
            settings.mode, static_cast<std::uint64_t>(
                               std::chrono::duration_cast<std::chrono::milliseconds>(settings.max_len()).count()));
      }()) {}

std::uint64_t Controller::now_ms() const { return ms_between(epoch_, world_.now()); }

std::shared_ptr<state::AppState> Controller::app_state() const {
  return shared_->app.states().get<state::AppState>();
}

void Controller::run(Channel& receiver) {
  for (;;) {
    std::optional<Msg> msg;
    const auto received = receiver.receive_for(wait(), msg);
    if (received == Channel::Received::Closed) return;
    if (received == Channel::Received::Message) handle(std::move(*msg));
    after_wait();
  }
}

std::chrono::milliseconds Controller::wait() const {
  if (capture_ || delivering_) return kRecordingTick;
  if (hide_at_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*hide_at_ - world_.now());
    return std::max(left, std::chrono::milliseconds(10));
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(kIdleWait);
}

void Controller::handle(Msg msg) {
  std::visit(
      [this](auto&& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, Msg::Pressed>) {
          pressed_ms_ = now_ms();
          feed(Input::Press, pressed_ms_);
        } else if constexpr (std::is_same_v<M, Msg::Released>) {
          // Timed by the desktop where it can: the release may be read well
          // after the key went up.
          feed(Input::Release, m.held_ms ? pressed_ms_ + *m.held_ms : now_ms());
        }
        else if constexpr (std::is_same_v<M, Msg::Toggle>) feed(Input::Toggle, now_ms());
        else if constexpr (std::is_same_v<M, Msg::Cancel>) feed(Input::Cancel, 0);
        else if constexpr (std::is_same_v<M, Msg::Transcribed>) on_transcribed(std::move(m));
        else if constexpr (std::is_same_v<M, Msg::Delivered>)
          on_delivered(m.take, m.used, std::move(m.app), std::move(m.message));
        else {
          const auto settings = shared_->settings();
          machine_.set_mode(settings.mode,
                            static_cast<std::uint64_t>(
                                std::chrono::duration_cast<std::chrono::milliseconds>(settings.max_len()).count()));
        }
      },
      std::move(msg.value));
}

void Controller::after_wait() {
  if (capture_) {
    feed(Input::Tick, now_ms());
    if (capture_) publish_listening();
  }
  if (delivering_ && world_.now() - delivering_->second >= kDeliveryWatchdog) {
    const auto take = delivering_->first;
    qarn_log::warn(kTarget, "dictation delivery did not report back in {}",
                   qarn_engine_proto::format_duration(world_.now() - delivering_->second));
    on_delivered(take, Used::None, std::nullopt, std::string(kNotPutIn));
  }
  if (hide_at_ && world_.now() >= *hide_at_) {
    hide_at_.reset();
    if (machine_.state() == State::Idle) {
      if (world_.hide_overlay) world_.hide_overlay();
      shared_->emit(StatePayload{.phase = Phase::Idle});
    }
  }
}

void Controller::feed(Input input, std::uint64_t value) {
  for (const auto& action : machine_.on(input, value)) {
    switch (action.kind) {
      case ActionKind::Start: start_capture(action.take); break;
      case ActionKind::Prewarm:
        if (capture_) prewarm();
        break;
      case ActionKind::ArmCancel:
        if (capture_ && cancel_keys_.empty()) arm_cancel();
        break;
      case ActionKind::DisarmCancel: disarm_cancel(); break;
      case ActionKind::Stop: stop_and_transcribe(action.take); break;
      case ActionKind::Discard: discard(action.take, action.cancelled); break;
      case ActionKind::CancelTranscription: cancel_transcription(action.take); break;
      case ActionKind::Deliver: deliver(action.take); break;
      case ActionKind::Busy:
        shared_->emit(StatePayload{.phase = Phase::Transcribing, .message = std::string(kStillFinishing)});
        break;
    }
  }
}

std::optional<std::pair<std::string, std::uint64_t>> Controller::meeting_now(bool allow_stopping) const {
  auto state = app_state();
  if (!state || !state->recorder) return std::nullopt;
  const auto status = state->recorder->status();
  const bool counts = status.state == recorder::RecState::Recording ||
                      (allow_stopping && status.state == recorder::RecState::Stopping);
  if (!counts || !status.meeting_id) return std::nullopt;
  return std::pair{*status.meeting_id, status.elapsed_ms};
}

void Controller::start_capture(std::uint64_t take) {
  const auto settings = shared_->settings();
  if (!settings.enabled) return fail_capture(take, std::string(kOff));
  auto state = app_state();
  if (state && state->recorder && state->recorder->status().mic_reserved)
    return fail_capture(take, std::string(kVoiceSetup));
  const Access access = world_.microphone ? world_.microphone() : Access::Granted;
  if (access != Access::Granted) {
    qarn_dictation::permission::request_microphone();
    return fail_capture(take, std::string(access == Access::Denied ? kMicDenied : kMicNotAsked));
  }

  const fs::path tmp = shared_->data_dir / kTmpFolder;
  std::error_code ignored;
  fs::create_directories(tmp, ignored);
  const fs::path wav = tmp / fmt::format("{}{}-{}{}", kTakePrefix, ::getpid(), take, kTakeSuffix);
  const std::optional<std::string> mic = state ? state->settings().mic_device : std::nullopt;
  auto meeting = meeting_now(false);

  world_.hold_always_on(true);
  auto started = world_.start_mic(wav, mic);
  if (!started) {
    world_.hold_always_on(false);
    const std::string& error = started.error();
    if (error.contains("-2147024891") || error.contains("Access is denied"))
      return fail_capture(take, std::string(kWindowsBlocked));
    return fail_capture(take, fmt::format(fmt::runtime(kMicNotOpened), error));
  }
  capture_ = Capture{.wav = wav,
                     .recorder = std::move(*started),
                     .meeting = std::move(meeting),
                     .started = world_.now(),
                     .take = take};
  hide_at_.reset();
  if (world_.show_overlay) world_.show_overlay();
  publish_listening();
}

void Controller::publish_listening() {
  StatePayload payload{.phase = Phase::Listening};
  if (capture_->recorder) {
    payload.level = capture_->recorder->level();
    payload.elapsed_ms = capture_->recorder->elapsed_ms();
  } else {
    payload.elapsed_ms = ms_between(capture_->started, world_.now());
  }
  shared_->emit(std::move(payload));
}

void Controller::fail_capture(std::uint64_t take, std::string message) {
  qarn_log::warn(kTarget, "dictation capture: {}", message);
  feed(Input::CaptureFailed, take);
  finish(Phase::Error, std::nullopt, std::move(message), Used::None);
}

std::optional<std::pair<fs::path, std::optional<MeetingSpan>>> Controller::stop_capture(std::uint64_t take) {
  if (!capture_) return std::nullopt;
  Capture capture = std::move(*capture_);
  capture_.reset();
  if (capture.take != take) {
    capture.recorder.reset();
    world_.hold_always_on(false);
    return std::nullopt;
  }
  std::optional<MeetingSpan> span;
  if (capture.meeting) {
    const auto& [id, offset] = *capture.meeting;
    if (auto now = meeting_now(true); now && now->first == id && now->second >= offset)
      span = MeetingSpan{id, offset > kSpanMarginMs ? offset - kSpanMarginMs : 0, now->second + kSpanMarginMs};
  }
  if (capture.recorder) {
    if (auto stopped = capture.recorder->stop(); !stopped)
      qarn_log::warn(kTarget, "dictation mic stop: {}", stopped.error());
  }
  world_.hold_always_on(false);
  return std::pair{std::move(capture.wav), std::move(span)};
}

void Controller::arm_cancel() {
  std::optional<std::string> chord;
  {
    std::lock_guard lock(shared_->registration_mutex);
    chord = shared_->registration.registered;
  }
  std::vector<std::string> keys{"Escape"};
  if (chord) {
    std::vector<std::string> parts;
    for (std::size_t from = 0;;) {
      const auto plus = chord->find('+', from);
      parts.push_back(chord->substr(from, plus == std::string::npos ? std::string::npos : plus - from));
      if (plus == std::string::npos) break;
      from = plus + 1;
    }
    if (parts.size() >= 2) {
      parts.pop_back();
      const bool alt_super = std::ranges::find(parts, "Alt") != parts.end() &&
                             std::ranges::find(parts, "Super") != parts.end();
      const bool ctrl_shift = parts == std::vector<std::string>{"Ctrl", "Shift"};
      if (!alt_super && !ctrl_shift) {
        std::string key;
        for (const auto& part : parts) key += part + "+";
        keys.push_back(key + "Escape");
      }
    }
  }
  for (const auto& key : keys) {
    std::weak_ptr<Shared> weak = shared_;
    auto on_down = [weak] {
      if (auto shared = weak.lock()) shared->send(Msg{Msg::Cancel{}});
    };
    auto registered = world_.register_key ? world_.register_key(key, std::move(on_down))
                                          : qarn_support::Result<void, std::string>(
                                                std::unexpected(std::string("no global shortcuts")));
    if (registered) cancel_keys_.push_back(key);
    else qarn_log::debug(kTarget, "{} for dictation cancel: {}", key, registered.error());
  }
}

void Controller::disarm_cancel() {
  for (const auto& key : cancel_keys_) {
    if (!world_.unregister_key) continue;
    if (auto gone = world_.unregister_key(key); !gone) qarn_log::debug(kTarget, "unregister {}: {}", key, gone.error());
  }
  cancel_keys_.clear();
}

void Controller::discard(std::uint64_t take, bool cancelled) {
  if (auto stopped = stop_capture(take)) {
    std::error_code ignored;
    fs::remove(stopped->first, ignored);
    if (cancelled) write_mark(*shared_, stopped->second, std::nullopt);
  }
  finish(Phase::Cancelled, std::nullopt, std::string(cancelled ? kCancelled : kTooShort), Used::None);
}

void Controller::cancel_transcription(std::uint64_t take) {
  auto taken = std::exchange(pending_, std::nullopt);
  if (taken && taken->take == take) write_mark(*shared_, taken->span, std::nullopt);
  else pending_ = std::move(taken);
  finish(Phase::Cancelled, std::nullopt, std::string(kCancelled), Used::None);
}

void Controller::deliver(std::uint64_t take) {
  if (!pending_ || pending_->take != take || !pending_->dictated) {
    feed(Input::Failed, take);
    return finish(Phase::Error, std::nullopt, std::string(kNotTranscribed), Used::None);
  }
  const std::string text = pending_->dictated->text;
  const auto settings = shared_->settings();
  auto state = app_state();
  const bool restricted = state && state->settings().work_pc_mode;
  auto output = settings.output;
  if (output == qarn_dictation::settings::Output::Paste && restricted && !settings.paste_on_work_pc)
    output = qarn_dictation::settings::Output::Copy;
  delivering_ = std::pair{take, world_.now()};

  auto body = [shared = shared_, desktop = world_.desktop, text, output, restore = settings.restore_clipboard,
               take] {
    Msg::Delivered report{.take = take, .message = std::string(kNotPutIn)};
    try {
      const auto delivery = qarn_dictation::deliver::deliver(desktop(), text, output, restore);
      report = Msg::Delivered{.app = delivery.app,
                              .take = take,
                              .message = delivery.message ? std::optional<std::string>(*delivery.message)
                                                          : std::nullopt,
                              .used = delivery.used};
    } catch (...) {
      qarn_log::error(kTarget, "dictation delivery panicked");
    }
    shared->send(Msg{std::move(report)});
  };
  try {
    qarn_log::spawn_named(std::string(kDeliverThread), std::move(body)).detach();
  } catch (const std::system_error& error) {
    qarn_log::error(kTarget, "cannot start the delivery thread: {}", error.what());
    on_delivered(take, Used::None, std::nullopt, std::string(kNotPutIn));
  }
}

void Controller::finish(Phase phase, std::optional<std::string> preview, std::optional<std::string> message,
                        Used used) {
  shared_->emit(StatePayload{.phase = phase, .preview = std::move(preview), .message = std::move(message),
                             .output = used});
  if (world_.show_overlay) world_.show_overlay();
  hide_at_ = world_.now() + hide_after(phase);
}

void remove_leftovers(const fs::path& tmp) {
  std::error_code ec;
  for (fs::directory_iterator it(tmp, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = qarn_support::lossy_utf8(it->path().filename().string());
    if (name.starts_with(kTakePrefix) && name.ends_with(kTakeSuffix)) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
}

void spawn(std::shared_ptr<Shared> shared, Surroundings surroundings, std::shared_ptr<Channel> receiver) {
  remove_leftovers(shared->data_dir / kTmpFolder);
  auto body = [shared = std::move(shared), surroundings = std::move(surroundings),
               receiver = std::move(receiver)]() mutable {
    Controller controller(std::move(shared), std::move(surroundings));
    controller.run(*receiver);
  };
  try {
    qarn_log::spawn_named(std::string(kControllerThread), std::move(body)).detach();
  } catch (const std::system_error& error) {
    qarn_log::error(kTarget, "cannot start the dictation controller: {}", error.what());
  }
}

}  // namespace corvane::dictation::controller
