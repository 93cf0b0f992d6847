// The recorder's state machine. One lock guards the state; it is held across
// the whole start (so two starts cannot both create meetings) but never while
// stopping the capture, writing the end, handing over or calling the sink.
#include "corvane/recording/recorder.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <utility>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "corvane/recording/disk.hpp"
#include "qarn_core/export/text_parts.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/saturating.hpp"
#include "views/dto_json.hpp"

namespace corvane::recorder {
namespace {

// The recording's milliseconds as the signed times of the library take them.
std::int64_t signed_ms(std::uint64_t ms) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(ms, kMax));
}

}  // namespace

std::string capture_fault_sentence(CaptureFault fault, std::uint64_t at_ms, std::optional<std::uint64_t> room) {
  // The time as the recording's clock showed it.
  auto at = qarn_core::export_::turn_stamp(signed_ms(at_ms));
  if (fault == CaptureFault::DiskFull && room)
    return fmt::format(
        "The disk is full, so the recording stopped at {}. What was recorded until then is kept and will be "
        "transcribed once {} is free.",
        at, disk::human(disk::rounded_up(*room)));
  if (fault == CaptureFault::DiskFull)
    return fmt::format(
        "The disk is full, so the recording stopped at {}. What was recorded until then is kept and will be "
        "transcribed as soon as some space is free.",
        at);
  return fmt::format(
      "The recording stopped at {} because its audio could not be written to the disk. What was recorded until "
      "then is kept and being transcribed.",
      at);
}

std::string_view to_text(RecState state) {
  switch (state) {
    case RecState::Idle: return "idle";
    case RecState::Recording: return "recording";
    case RecState::Stopping: return "stopping";
  }
  return "idle";
}

std::string to_json(const RecordingStatus& s) {
  nlohmann::ordered_json j;
  j["seq"] = s.seq;
  j["state"] = to_text(s.state);
  if (s.meeting_id) j["meetingId"] = *s.meeting_id;
  j["elapsedMs"] = s.elapsed_ms;
  j["levels"] = nullptr;  // filled in below with the levels' shortest forms
  j["liveSpeaker"] = s.live_speaker ? nlohmann::ordered_json(*s.live_speaker) : nlohmann::ordered_json(nullptr);
  if (s.meeting_name) j["meetingName"] = *s.meeting_name;
  if (s.source) j["source"] = *s.source;
  if (s.live_turns) {
    auto turns = nlohmann::ordered_json::array();
    for (const auto& t : *s.live_turns) turns.push_back(dto::json_of(t));
    j["liveTurns"] = std::move(turns);
    // The two live voices as the meeting page names them before attribution.
    j["liveSpeakers"] = nlohmann::ordered_json::array(
        {dto::json_of(dto::SpeakerRef::for_key("you")), dto::json_of(dto::SpeakerRef::for_key("others"))});
  }
  if (s.paused) j["paused"] = true;
  if (s.disk_warning) j["diskWarning"] = *s.disk_warning;
  if (s.mic_reserved) j["micLent"] = true;
  return dto::with_raw_member(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "levels",
                              dto::float_list_json(s.levels));
}

struct Recorder::Promises {
  std::mutex mutex;
  std::map<std::string, std::string, std::less<>> sentences;

  void keep(const std::string& meeting_id, const std::string& sentence) {
    std::lock_guard lock(mutex);
    sentences[meeting_id] = sentence;
  }
  bool holds(std::string_view meeting_id) {
    std::lock_guard lock(mutex);
    return sentences.contains(meeting_id);
  }
  std::optional<std::string> take(std::string_view meeting_id) {
    std::lock_guard lock(mutex);
    auto found = sentences.find(meeting_id);
    if (found == sentences.end()) return std::nullopt;
    std::string sentence = std::move(found->second);
    sentences.erase(found);
    return sentence;
  }
};

Recorder::Recorder(std::shared_ptr<Backend> backend, Sink sink, Installing installing)
    : backend_(std::move(backend)),
      sink_(std::move(sink)),
      installing_(std::move(installing)),
      promises_(std::make_shared<Promises>()) {}

RecordingStatus Recorder::snap_locked() {
  RecordingStatus s;
  s.seq = seq_.fetch_add(1) + 1;
  switch (phase_) {
    case Phase::Idle:
    case Phase::Reserved:
      s.state = RecState::Idle;
      s.mic_reserved = phase_ == Phase::Reserved;
      break;
    case Phase::Recording: {
      const Active& a = *active_;
      s.state = RecState::Recording;
      s.meeting_id = a.meeting_id;
      s.elapsed_ms = a.capture->elapsed_ms();
      s.levels.assign(a.levels.begin(), a.levels.end());
      if (a.live_speaker) s.live_speaker = std::string(*a.live_speaker);
      s.meeting_name = a.title ? *a.title : std::string(kDefaultName);
      s.source = std::string(dto::source_word(a.source));
      s.live_turns = std::vector<LiveTurn>(a.live_turns.begin(), a.live_turns.end());
      s.paused = a.paused;
      s.disk_warning = a.disk_warning;
      break;
    }
    case Phase::Stopping:
      s.state = RecState::Stopping;
      s.meeting_id = stopping_.meeting_id;
      s.elapsed_ms = stopping_.elapsed_ms;
      s.meeting_name = std::string(kDefaultName);
      s.source = std::string(dto::source_word(stopping_.source));
      break;
  }
  return s;
}

StartOutcome Recorder::start_tracked(Source source) {
  using Kind = StartOutcome::Kind;
  std::optional<std::uint64_t> free = backend_->free_space();
  std::unique_lock lock(mutex_);
  if (phase_ == Phase::Reserved && reservation_ending_)
    idle_.wait_for(lock, kMicReleaseWait, [&] { return phase_ != Phase::Reserved; });
  if (phase_ == Phase::Recording) return {Kind::AlreadyRecording, active_->meeting_id};
  if (phase_ == Phase::Stopping) return {Kind::AlreadyRecording, stopping_.meeting_id};
  if (phase_ == Phase::Reserved) return {Kind::Refused, std::string(kEnrolmentUsesMic)};
  if (installing_ && installing_()) return {Kind::Refused, std::string(kUpdateInstalling)};

  std::optional<std::string> disk_warning;
  if (free) {
    if (auto refusal = disk::start_check(*free)) {
      qarn_log::warn(kTarget, "recording refused: {} free", disk::human(*free));
      return {Kind::Refused, std::move(*refusal)};
    }
    auto verdict = disk::while_recording(*free);
    if (verdict.kind == disk::Verdict::Kind::Notice) disk_warning = std::move(verdict.sentence);
  }

  std::int64_t started_at = backend_->now_ms();
  auto created = backend_->create_meeting(source, started_at);
  if (!created) return {Kind::Refused, std::move(created.error())};
  auto mark = qarn_core::InProgress::start(created->id);
  auto capture = backend_->start_capture(created->folder);
  if (!capture) {
    backend_->discard_meeting(created->id, created->folder);
    return {Kind::Refused, std::move(capture.error())};
  }

  auto active = std::make_unique<Active>();
  active->meeting_id = created->id;
  active->in_progress.emplace(std::move(mark));
  active->disk_warning = std::move(disk_warning);
  active->capture = std::move(*capture);
  active->started_at = started_at;
  active->source = source;
  active_ = std::move(active);
  phase_ = Phase::Recording;
  RecordingStatus status = snap_locked();
  lock.unlock();
  if (sink_) sink_(status);
  return {Kind::Started, created->id};
}

qarn_support::Result<void, std::string> Recorder::stop() {
  auto stopped = stop_matching(std::nullopt);
  if (!stopped) return std::unexpected(std::move(stopped.error()));
  return {};
}

qarn_support::Result<bool, std::string> Recorder::stop_if(std::string_view meeting_id) {
  return stop_matching(std::string(meeting_id));
}

qarn_support::Result<bool, std::string> Recorder::stop_matching(const std::optional<std::string>& meeting_id) {
  std::unique_ptr<Active> active;
  RecordingStatus stopping_status;
  {
    std::lock_guard lock(mutex_);
    if (phase_ != Phase::Recording) return false;
    if (meeting_id && active_->meeting_id != *meeting_id) return false;
    std::uint64_t elapsed = active_->capture->elapsed_ms();
    active = std::move(active_);
    stopping_ = StoppingInfo{active->meeting_id, elapsed, active->source};
    phase_ = Phase::Stopping;
    stopping_status = snap_locked();
  }
  if (sink_) sink_(stopping_status);

  const std::string& id = active->meeting_id;
  std::optional<std::string> capture_error;
  std::uint64_t elapsed = active->capture->elapsed_ms();
  std::uint64_t duration = elapsed;
  if (auto stopped = active->capture->stop(); stopped) {
    duration = *stopped;
  } else {
    qarn_log::error(kTarget, "meeting {}: the recording did not stop cleanly: {}", id, stopped.error());
    capture_error = std::move(stopped.error());
  }
  const std::int64_t duration_ms = signed_ms(duration);
  const std::int64_t ended_at = qarn_support::saturating_add(active->started_at, duration_ms);
  HandOver hand_over;
  std::optional<std::string> finish_error;
  if (auto finished = backend_->finish_meeting(id, ended_at, duration_ms); !finished) {
    qarn_log::error(kTarget, "meeting {}: cannot record the end: {}", id, finished.error());
    finish_error = std::move(finished.error());
    // The job saves it with its first write to the library, and waits for
    // room as for every other write when the disk is full.
    hand_over.end.emplace(ended_at, duration_ms);
  }
  // A capture stopped on a full disk promised to transcribe what it kept
  // once there is room; that promise is taken back once processing ended.
  if (capture_error && active->capture->fault() == CaptureFault::DiskFull) {
    // Its time stood still from the fault on, so `elapsed` is when it
    // stopped; the sentence names the room the meeting's page says it
    // waits for.
    if (auto room = backend_->room_to_process(id))
      capture_error = capture_fault_sentence(CaptureFault::DiskFull, elapsed, room);
    if (auto withdraw = withdrawal()) {
      promises_->keep(id, *capture_error);
      hand_over.ended = [withdraw = std::move(withdraw), promises = promises_, id] {
        if (auto sentence = promises->take(id)) withdraw(*sentence);
      };
    }
  }
  // What was captured is always transcribed, whatever failed above.
  backend_->process(id, std::move(hand_over));
  active->in_progress.reset();

  RecordingStatus idle_status;
  {
    std::lock_guard lock(mutex_);
    phase_ = Phase::Idle;
    stopping_ = {};
    idle_.notify_all();
    idle_status = snap_locked();
  }
  if (sink_) sink_(idle_status);
  active.reset();

  if (capture_error) return std::unexpected(std::move(*capture_error));
  if (finish_error) return std::unexpected(std::move(*finish_error));
  return true;
}

qarn_support::Result<RecordingStatus, std::string> Recorder::set_paused(bool paused) {
  RecordingStatus status;
  {
    std::lock_guard lock(mutex_);
    if (phase_ != Phase::Recording) return std::unexpected(std::string(kNothingRecording));
    Active& a = *active_;
    if (a.paused != paused) {
      a.capture->set_paused(paused);
      a.paused = paused;
      if (paused) a.live_speaker.reset();
    }
    status = snap_locked();
  }
  if (sink_) sink_(status);
  return status;
}

void Recorder::set_title(std::string_view meeting_id, std::optional<std::string> title) {
  RecordingStatus status;
  {
    std::lock_guard lock(mutex_);
    if (phase_ != Phase::Recording || active_->meeting_id != meeting_id) return;
    bool blank = !title || std::all_of(title->begin(), title->end(), [](unsigned char c) { return std::isspace(c); });
    active_->title = blank ? std::nullopt : std::move(title);
    status = snap_locked();
  }
  if (sink_) sink_(status);
}

std::optional<std::pair<std::string, std::uint64_t>> Recorder::position() {
  std::lock_guard lock(mutex_);
  if (phase_ != Phase::Recording) return std::nullopt;
  return std::pair{active_->meeting_id, active_->capture->elapsed_ms()};
}

RecState Recorder::state() {
  std::lock_guard lock(mutex_);
  switch (phase_) {
    case Phase::Recording: return RecState::Recording;
    case Phase::Stopping: return RecState::Stopping;
    default: return RecState::Idle;
  }
}

RecordingStatus Recorder::status() {
  std::lock_guard lock(mutex_);
  return snap_locked();
}

qarn_support::Result<MicReservation, std::string> Recorder::reserve_mic(const std::shared_ptr<Recorder>& recorder) {
  RecordingStatus status;
  {
    std::lock_guard lock(recorder->mutex_);
    switch (recorder->phase_) {
      case Phase::Recording:
      case Phase::Stopping: return std::unexpected(std::string(kStopFirst));
      case Phase::Reserved: return std::unexpected(std::string(kAlreadyTeaching));
      case Phase::Idle: break;
    }
    if (recorder->installing_ && recorder->installing_()) return std::unexpected(std::string(kUpdateInstalling));
    recorder->phase_ = Phase::Reserved;
    status = recorder->snap_locked();
  }
  if (recorder->sink_) recorder->sink_(status);
  return MicReservation(recorder);
}

void Recorder::release_reservation() {
  RecordingStatus status;
  {
    std::lock_guard lock(mutex_);
    if (phase_ != Phase::Reserved) return;
    phase_ = Phase::Idle;
    reservation_ending_ = false;
    idle_.notify_all();
    status = snap_locked();
  }
  if (sink_) sink_(status);
}

void Recorder::reservation_letting_go() {
  std::lock_guard lock(mutex_);
  if (phase_ == Phase::Reserved) reservation_ending_ = true;
}

MicReservation::~MicReservation() {
  if (recorder_) recorder_->release_reservation();
}

void MicReservation::letting_go() {
  if (recorder_) recorder_->reservation_letting_go();
}

bool Recorder::wait_idle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, timeout, [&] { return phase_ != Phase::Stopping; });
}

std::optional<RecordingStatus> Recorder::update_live(const std::function<void(Active&)>& update) {
  std::lock_guard lock(mutex_);
  if (phase_ != Phase::Recording) return std::nullopt;
  update(*active_);
  return snap_locked();
}

std::optional<RecordingStatus> Recorder::update_disk_warning(std::string_view meeting_id,
                                                             std::optional<std::string> warning,
                                                             RecordingStatus kept) {
  std::lock_guard lock(mutex_);
  if (phase_ != Phase::Recording || active_->meeting_id != meeting_id) return std::nullopt;
  if (active_->disk_warning == warning) return kept;
  active_->disk_warning = std::move(warning);
  return snap_locked();
}

bool Recorder::install_stop_notice(std::function<void(const std::string&)> notice,
                                   std::function<void(const std::string&)> withdraw) {
  std::lock_guard lock(notice_mutex_);
  if (stop_notice_) {
    qarn_log::warn(kTarget, "recorder: the notice was already set");
    return false;
  }
  stop_notice_ = std::move(notice);
  withdraw_notice_ = std::move(withdraw);
  return true;
}

std::function<void(const std::string&)> Recorder::withdrawal() {
  std::lock_guard lock(notice_mutex_);
  return withdraw_notice_;
}

void Recorder::withdraw_stop_notice(const std::string& sentence) {
  if (auto withdraw = withdrawal()) withdraw(sentence);
}

void Recorder::meeting_gone(std::string_view meeting_id) {
  if (auto sentence = promises_->take(meeting_id)) withdraw_stop_notice(*sentence);
}

bool Recorder::promised(std::string_view meeting_id) { return promises_->holds(meeting_id); }

void Recorder::send_stop_notice(const std::string& sentence) {
  std::function<void(const std::string&)> notice;
  {
    std::lock_guard lock(notice_mutex_);
    notice = stop_notice_;
  }
  if (notice) {
    notice(sentence);
  } else {
    qarn_log::warn(kTarget, "recorder: {}", sentence);
  }
}

}  // namespace corvane::recorder
