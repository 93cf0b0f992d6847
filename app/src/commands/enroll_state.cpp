// The one enrolment's phase and its readings: starting one, taking it for its
// save, cancelling it, and the quit. Sessions are dropped (threads joined,
// files deleted) only after the phase lock is released.
#include <fmt/format.h>

#include <system_error>

#include "corvane/commands/enroll.hpp"
#include "qarn_core/enroll/temp_folder.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_log/log.hpp"
#include "qarn_log/panic.hpp"

namespace corvane::commands::enroll {

namespace fs = std::filesystem;
using qarn_core::pipeline::admission::JobHold;

bool Verdict::cancel() {
  std::lock_guard lock(mutex_);
  if (state_ == State::Committed) return false;
  state_ = State::Withdrawn;
  return true;
}

bool Verdict::commit() {
  std::lock_guard lock(mutex_);
  if (state_ == State::Withdrawn) return false;
  state_ = State::Committed;
  return true;
}

Session::Session(fs::path path, std::uint64_t id, JobHold hold, recorder::MicReservation reservation,
                 std::shared_ptr<Capture> capture)
    : path_(std::move(path)),
      hold_(std::move(hold)),
      reservation_(std::move(reservation)),
      id_(id),
      capture_(std::move(capture)) {}

Session::~Session() {
  if (reservation_) reservation_->letting_go();
  stop_->store(true);
  if (meter_.joinable()) meter_.join();
  capture_.reset();
  qarn_core::enroll::remove_recording(path_);
  reservation_.reset();
  hold_.reset();
}

void Session::spawn_meter(LevelFn on_level) {
  meter_ = qarn_log::spawn_named(std::string(kMeterThread), [stop = stop_, capture = capture_,
                                                             on_level = std::move(on_level)] {
    while (!stop->load()) {
      const std::uint64_t elapsed = capture->elapsed_ms();
      // The capture ends by itself after a minute; the reading stays until
      // the user stops or cancels it, so the level keeps coming.
      if (elapsed >= kLongestReadingMs) capture->request_stop();
      if (on_level) on_level(elapsed, capture->level());
      std::this_thread::sleep_for(kMeterPeriod);
    }
  });
}

Answered<void> Session::stop_capture() {
  stop_->store(true);
  if (meter_.joinable()) meter_.join();
  if (!capture_) return {};
  // The meter has ended, so this is the capture's only holder.
  auto stopped = capture_->stop();
  capture_.reset();
  if (!stopped) {
    qarn_log::error(kTarget, "enrollment capture did not stop cleanly: {}", stopped.error());
    return std::unexpected(std::string(kNotFinished));
  }
  return {};
}

namespace {

struct Idle {};
struct Recording {
  std::unique_ptr<Session> session;
};
struct Saving {
  fs::path path;
  std::shared_ptr<Verdict> verdict;
  std::uint64_t id = 0;
};
using Phase = std::variant<Idle, Recording, Saving>;

}  // namespace

struct EnrollState::Shared {
  std::mutex mutex;
  std::condition_variable save_ended;
  Phase phase;
  std::atomic<std::uint64_t> sessions{0};
  std::atomic<bool> closing{false};
};

EnrollState::EnrollState() : shared_(std::make_shared<Shared>()) {}

Answered<std::uint64_t> EnrollState::begin(const std::shared_ptr<recorder::Recorder>& recorder,
                                           qarn_core::pipeline::admission::Admission& gate, const fs::path& data_dir,
                                           const StartCapture& start, LevelFn on_level) {
  // Held through the whole start, so two starts never race for the phase.
  std::lock_guard lock(shared_->mutex);
  if (shared_->closing.load()) return std::unexpected(std::string(kClosing));
  if (std::holds_alternative<Saving>(shared_->phase)) return std::unexpected(std::string(kStillSaving));
  if (std::holds_alternative<Recording>(shared_->phase)) return std::unexpected(std::string(kAlreadyTeaching));

  auto hold = gate.admit();
  if (!hold) return std::unexpected(std::string(qarn_core::pipeline::admission::kInstallingText));
  auto reservation = recorder::Recorder::reserve_mic(recorder);
  if (!reservation) return std::unexpected(std::move(reservation).error());

  qarn_core::enroll::sweep_temp(data_dir);
  const fs::path path =
      qarn_core::enroll::temp_dir(data_dir) / fmt::format("enroll-{}.wav", qarn_core::now_ms());
  auto capture = start(path);
  if (!capture) {
    qarn_log::error(kTarget, "enrollment capture did not start: {}", capture.error());
    qarn_core::enroll::remove_recording(path);
    return std::unexpected(std::string(kMicNotOpened));
  }

  // Nothing can refuse the start from here on, so a refused start uses up no
  // id.
  const std::uint64_t id = ++shared_->sessions;
  auto session = std::make_unique<Session>(path, id, std::move(*hold), std::move(*reservation),
                                           std::shared_ptr<Capture>(std::move(*capture)));
  try {
    session->spawn_meter(std::move(on_level));
  } catch (const std::system_error& e) {
    qarn_log::error(kTarget, "cannot start the enrollment meter: {}", e.what());
  }
  shared_->phase = Recording{std::move(session)};
  return id;
}

Answered<EnrollState::Taken> EnrollState::take_for_stop() {
  std::lock_guard lock(shared_->mutex);
  if (std::holds_alternative<Saving>(shared_->phase)) return std::unexpected(std::string(kStillSaving));
  auto* recording = std::get_if<Recording>(&shared_->phase);
  if (!recording) return std::unexpected(std::string(kNotOpen));
  Taken taken{.session = std::move(recording->session), .verdict = std::make_shared<Verdict>()};
  taken.id = taken.session->id();
  shared_->phase = Saving{.path = taken.session->path(), .verdict = taken.verdict, .id = taken.id};
  return taken;
}

bool EnrollState::cancel(std::uint64_t id) {
  std::unique_ptr<Session> ended;
  {
    std::lock_guard lock(shared_->mutex);
    if (auto* saving = std::get_if<Saving>(&shared_->phase)) {
      // The save goes on and ends the reading itself.
      return saving->id == id && saving->verdict->cancel();
    }
    auto* recording = std::get_if<Recording>(&shared_->phase);
    if (!recording || recording->session->id() != id) return false;
    ended = std::move(recording->session);
    shared_->phase = Idle{};
  }
  ended.reset();
  return true;
}

bool EnrollState::shutdown(std::chrono::milliseconds limit) {
  shared_->closing.store(true);
  std::unique_ptr<Session> ended;
  std::optional<fs::path> saving_path;
  {
    std::lock_guard lock(shared_->mutex);
    if (auto* saving = std::get_if<Saving>(&shared_->phase)) {
      (void)saving->verdict->cancel();
      saving_path = saving->path;
    } else if (auto* recording = std::get_if<Recording>(&shared_->phase)) {
      ended = std::move(recording->session);
      shared_->phase = Idle{};
    }
  }
  ended.reset();
  if (!saving_path) return true;

  std::unique_lock lock(shared_->mutex);
  const bool ended_in_time = shared_->save_ended.wait_for(
      lock, limit, [&] { return !std::holds_alternative<Saving>(shared_->phase); });
  lock.unlock();
  if (ended_in_time) return true;
  qarn_log::warn(kTarget, "{}", kQuitTimedOut);
  qarn_core::enroll::remove_recording(*saving_path);
  return false;
}

Processing::~Processing() {
  {
    std::lock_guard lock(state_.shared_->mutex);
    if (auto* saving = std::get_if<Saving>(&state_.shared_->phase); saving && saving->id == id_)
      state_.shared_->phase = Idle{};
  }
  state_.shared_->save_ended.notify_all();
}

}  // namespace corvane::commands::enroll
