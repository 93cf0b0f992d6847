// The recorder's real backend and capture: meetings in the library database,
// their folders in the data folder, audio from the live devices.
#include <sys/stat.h>

#include <system_error>

#include "corvane/recording/disk.hpp"
#include "corvane/recording/recorder.hpp"
#include "corvane/recording/shared_settings.hpp"
#include "qarn_audio/capture.hpp"
#include "qarn_audio/live_source.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/library/paths.hpp"
#include "qarn_core/pipeline/job.hpp"
#include "qarn_core/pipeline/room.hpp"
#include "qarn_core/repo/collections.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_log/log.hpp"

namespace corvane::recorder {
namespace {

// One two-track capture of the audio library.
class LiveCapture final : public Capture {
 public:
  explicit LiveCapture(qarn_audio::capture::Recorder recorder) : recorder_(std::move(recorder)) {}

  std::pair<float, float> levels() const override { return recorder_->levels(); }
  std::uint64_t elapsed_ms() const override { return recorder_->elapsed_ms(); }
  void request_stop() override { recorder_->request_stop(); }
  void set_paused(bool paused) override { recorder_->set_paused(paused); }

  CaptureFault fault() const override {
    if (!recorder_) return fault_at_stop_;
    switch (recorder_->fault()) {
      case qarn_audio::capture::Fault::None: return CaptureFault::None;
      case qarn_audio::capture::Fault::NoRoom: return CaptureFault::DiskFull;
      case qarn_audio::capture::Fault::Failed: return CaptureFault::WriteFailed;
    }
    return CaptureFault::WriteFailed;
  }

  qarn_support::Result<std::uint64_t, std::string> stop() override {
    if (!recorder_) return std::unexpected(std::string(kNotStoppedCleanly));
    auto result = std::move(*recorder_).stop();
    // A track that failed, while recording or while ending, is told as what
    // it was, not as an unclean stop.
    fault_at_stop_ = fault();
    std::uint64_t at_ms = recorder_->elapsed_ms();
    recorder_.reset();
    if (!result) {
      qarn_log::error(kTarget, "recorder stop: {}", result.error().message());
      if (fault_at_stop_ != CaptureFault::None) return std::unexpected(capture_fault_sentence(fault_at_stop_, at_ms));
      return std::unexpected(std::string(kNotStoppedCleanly));
    }
    for (const auto& gap : result->gaps)
      qarn_log::warn(kTarget, "{} track padded {}..{} ms (device lost)", qarn_audio::capture::debug_name(gap.track),
                     gap.start_ms, gap.end_ms);
    return result->elapsed_ms;
  }

 private:
  std::optional<qarn_audio::capture::Recorder> recorder_;
  CaptureFault fault_at_stop_ = CaptureFault::None;
};

}  // namespace

LiveBackend::LiveBackend(std::filesystem::path data_dir, std::shared_ptr<qarn_core::Db> db,
                         std::shared_ptr<state::SharedSettings> settings, Processor processor,
                         std::shared_ptr<qarn_audio::device_layer::Host> host,
                         std::shared_ptr<qarn_core::pipeline::PipelineEvents> events)
    : data_dir_(std::move(data_dir)),
      db_(std::move(db)),
      settings_(std::move(settings)),
      processor_(std::move(processor)),
      host_(std::move(host)),
      events_(std::move(events)) {}

std::int64_t LiveBackend::now_ms() { return qarn_core::now_ms(); }

std::optional<std::uint64_t> LiveBackend::free_space() { return disk::free_bytes(data_dir_); }

std::optional<std::uint64_t> LiveBackend::room_to_process(const std::string& id) {
  auto folder = qarn_core::paths::meeting_dir_in(data_dir_, id);
  if (!folder) return std::nullopt;
  // The recorder's own tracks, read as the waiting job reads them.
  return qarn_core::pipeline::room::to_process(*folder, false, {});
}

qarn_support::Result<CreatedMeeting, std::string> LiveBackend::create_meeting(Source source, std::int64_t started_at) {
  qarn_core::settings::Settings settings;
  {
    std::lock_guard lock(settings_->mutex);
    settings = settings_->value;
  }
  auto refuse = [](const qarn_core::Error& e) {
    qarn_log::error(kTarget, "cannot create the meeting: {}", e.message());
    return std::unexpected(std::string(kMeetingNotSaved));
  };
  auto collection = qarn_core::repo::CollectionRepo(*db_).by_name(settings.default_collection);
  if (!collection) return refuse(collection.error());
  qarn_core::repo::NewMeeting input;
  input.started_at = started_at;
  input.source = source;
  input.origin_device = settings.device_name;
  if (*collection) input.collection_id = (*collection)->id;
  qarn_core::repo::MeetingRepo meetings(*db_);
  auto meeting = meetings.create(input);
  if (!meeting) return refuse(meeting.error());
  auto folder = qarn_core::paths::meeting_dir_in(data_dir_, meeting->id);
  if (!folder) {
    (void)meetings.delete_(meeting->id);
    return refuse(folder.error());
  }
  std::error_code ec;
  std::filesystem::create_directories(*folder, ec);
  if (ec) {
    qarn_log::error(kTarget, "cannot create {}: {}", folder->string(), ec.message());
    (void)meetings.delete_(meeting->id);
    return std::unexpected(std::string(kFolderNotCreated));
  }
  return CreatedMeeting{meeting->id, *folder};
}

qarn_support::Result<std::unique_ptr<Capture>, std::string> LiveBackend::start_capture(const std::filesystem::path& folder) {
  qarn_audio::source::DeviceChoice choice;
  {
    std::lock_guard lock(settings_->mutex);
    choice.mic = settings_->value.mic_device;
    choice.output = settings_->value.output_device;
  }
  auto recorder = qarn_audio::source::start_recording(folder, choice, host_);
  if (!recorder) {
    qarn_log::error(kTarget, "recorder start: {}", recorder.error().message());
    return std::unexpected(std::string(kCaptureNotStarted));
  }
  return std::make_unique<LiveCapture>(std::move(*recorder));
}

void LiveBackend::discard_meeting(const std::string& id, const std::filesystem::path& folder) {
  if (auto deleted = qarn_core::repo::MeetingRepo(*db_).delete_(id); !deleted)
    qarn_log::warn(kTarget, "cannot delete meeting {}: {}", id, deleted.error().message());
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  if (ec) qarn_log::warn(kTarget, "cannot remove {}: {}", folder.string(), ec.message());
}

qarn_support::Result<void, std::string> LiveBackend::finish_meeting(const std::string& id, std::int64_t ended_at,
                                                             std::int64_t duration_ms) {
  qarn_core::repo::MeetingRepo meetings(*db_);
  auto ended = meetings.set_ended(id, ended_at, duration_ms);
  if (!ended) {
    qarn_log::error(kTarget, "meeting {}: set_ended: {}", id, ended.error().message());
    return std::unexpected(std::string(kEndNotSaved));
  }
  // Once the recorder is idle the window offers Record again; the stopped
  // meeting must not read as recording meanwhile, while its job waits for a
  // turn. A start-up resumes a processing meeting as it does a recording one.
  if (auto marked = meetings.set_status(id, qarn_core::repo::Status::processing, std::nullopt); !marked)
    qarn_log::warn(kTarget, "meeting {}: cannot mark it processing: {}", id, marked.error().message());
  else if (events_)
    events_->updated(id);
  return {};
}

void LiveBackend::process(const std::string& id, HandOver hand_over) {
  if (processor_) {
    processor_(id, std::move(hand_over));
  } else {
    // The meeting keeps its "recording" status, so the start-up resume picks
    // it up once processing is there.
    qarn_log::warn(kTarget, "meeting {}: no processing is available; it waits for the next start", id);
  }
}

}  // namespace corvane::recorder
