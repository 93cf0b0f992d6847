// The desktop program's one recording controller. It decides whether a
// recording may start, creates the meeting and its folder, runs the two-track
// capture, keeps the live state the page shows, stops the capture, writes the
// meeting's end and hands the meeting to processing. It also lends the
// microphone to voice enrolment.
//
// The world outside is reached only through `Backend` and `Capture`, so the
// state machine runs against test doubles; `LiveBackend` and `LiveCapture`
// are the real ones. Every change produces a `RecordingStatus` for the status
// sink, which the shell sends as "recording://status".
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvane/views/dto.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/runtime/in_progress.hpp"
#include "qarn_support/result.hpp"

namespace qarn_core {
class Db;
}
namespace qarn_core::pipeline {
class PipelineEvents;
}
namespace qarn_audio::device_layer {
class Host;
}
namespace corvane::state {
struct SharedSettings;
}

namespace corvane::recorder {

inline constexpr std::string_view kTarget = "corvane::recorder";
inline constexpr std::string_view kStatusEvent = "recording://status";
inline constexpr std::string_view kDefaultName = "Recording";

inline constexpr std::string_view kUpdateInstalling = "An update is installing, try again in a minute.";
inline constexpr std::string_view kEnrolmentUsesMic =
    "Teaching your voice is using the microphone. Finish that first, then record.";
// How long a start waits for a reading that is ending to give the
// microphone back.
inline constexpr std::chrono::milliseconds kMicReleaseWait{5000};
inline constexpr std::string_view kStopFirst = "Stop the recording first, then teach it your voice.";
inline constexpr std::string_view kAlreadyTeaching = "Your voice is already being taught. Wait for it to finish.";
inline constexpr std::string_view kNothingRecording = "Nothing is recording.";
inline constexpr std::string_view kMeetingNotSaved = "The meeting could not be saved, so recording did not start.";
inline constexpr std::string_view kFolderNotCreated =
    "The meeting folder could not be created, so recording did not start.";
inline constexpr std::string_view kCaptureNotStarted =
    "Recording could not start: the microphone or speakers could not be opened.";
inline constexpr std::string_view kNotStoppedCleanly =
    "The recording did not stop cleanly. What was captured is being processed.";
inline constexpr std::string_view kEndNotSaved = "The end of the recording could not be saved.";

using qarn_core::repo::Source;

enum class RecState { Idle, Recording, Stopping };
// "idle", "recording" or "stopping".
std::string_view to_text(RecState state);

// A block of the live speaker strip: the meeting page's own record.
using LiveTurn = dto::TurnRef;

struct RecordingStatus {
  std::uint64_t seq = 0;
  RecState state = RecState::Idle;
  std::optional<std::string> meeting_id;
  std::uint64_t elapsed_ms = 0;
  std::vector<float> levels;
  std::optional<std::string> live_speaker;
  std::optional<std::string> meeting_name;
  std::optional<std::string> source;
  // Set while recording: the live turns and the two live speakers.
  std::optional<std::vector<LiveTurn>> live_turns;
  bool paused = false;
  std::optional<std::string> disk_warning;
  // The microphone is lent to voice enrolment; the page hears it as
  // "micLent", so a start it refused for that can go once it is given back.
  bool mic_reserved = false;
};

// The status as the page reads it, keys in their fixed order.
std::string to_json(const RecordingStatus& status);

// Why a capture stopped itself: a track could not be written, for want of
// room on the disk or for another reason.
enum class CaptureFault { None, DiskFull, WriteFailed };

// What the person is told when a capture stopped itself at `at_ms` of the
// recording; on a full disk with the free bytes its transcription waits for,
// when they are known (`room`).
std::string capture_fault_sentence(CaptureFault fault, std::uint64_t at_ms,
                                   std::optional<std::uint64_t> room = std::nullopt);

class Capture {
 public:
  virtual ~Capture() = default;
  // (microphone, system audio), each 0 to 1.
  virtual std::pair<float, float> levels() const = 0;
  // Paused time included; frozen at the first stop request.
  virtual std::uint64_t elapsed_ms() const = 0;
  virtual void request_stop() = 0;
  // The final duration in ms. Called once.
  virtual qarn_support::Result<std::uint64_t, std::string> stop() = 0;
  virtual void set_paused(bool paused) = 0;
  // None while every track is written. Otherwise the capture has stopped
  // itself and `elapsed_ms` reads the time it did; its `stop` then fails
  // with the fault's sentence. After `stop`, the fault it ended with.
  virtual CaptureFault fault() const = 0;
};

struct CreatedMeeting {
  std::string id;
  std::filesystem::path folder;
};

// What a stopped meeting goes to processing with: the end of the recording
// when the recorder could not save it (ended at, duration ms), for the job
// to save, and what to call once its processing ended, however it ended.
struct HandOver {
  std::optional<std::pair<std::int64_t, std::int64_t>> end;
  std::function<void()> ended;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::int64_t now_ms() = 0;
  virtual qarn_support::Result<CreatedMeeting, std::string> create_meeting(Source source, std::int64_t started_at) = 0;
  virtual qarn_support::Result<std::unique_ptr<Capture>, std::string> start_capture(const std::filesystem::path& folder) = 0;
  virtual void discard_meeting(const std::string& id, const std::filesystem::path& folder) = 0;
  virtual qarn_support::Result<void, std::string> finish_meeting(const std::string& id, std::int64_t ended_at,
                                                          std::int64_t duration_ms) = 0;
  virtual void process(const std::string& id, HandOver hand_over) = 0;
  virtual std::optional<std::uint64_t> free_space() = 0;
  // The free bytes transcribing the stopped meeting asks for; none when
  // they cannot be reckoned.
  virtual std::optional<std::uint64_t> room_to_process(const std::string&) { return std::nullopt; }
};

// The running recording's record, guarded by the recorder's lock.
struct Active {
  static constexpr std::size_t kLevelHistory = 5;
  static constexpr std::size_t kMaxLiveTurns = 240;

  std::string meeting_id;
  std::deque<float> levels;
  std::deque<LiveTurn> live_turns;
  std::optional<qarn_core::InProgress> in_progress;
  std::optional<std::string> title;
  std::optional<std::string> disk_warning;
  std::unique_ptr<Capture> capture;
  std::int64_t started_at = 0;
  std::optional<std::string_view> live_speaker;  // "you" or "others"
  // The ticker's clock at its last disk check; none until its first tick of
  // this recording, as the start has just checked.
  std::optional<std::uint64_t> last_disk_check_ms;
  bool paused = false;
  Source source = Source::unknown;
};

struct StartOutcome {
  enum class Kind { Started, AlreadyRecording, Refused };
  Kind kind = Kind::Refused;
  // The meeting id, or the refusal sentence.
  std::string text;
};

class Recorder;

// While it lives the microphone is lent to voice enrolment.
class MicReservation {
 public:
  explicit MicReservation(std::shared_ptr<Recorder> recorder) : recorder_(std::move(recorder)) {}
  MicReservation(MicReservation&&) noexcept = default;
  MicReservation& operator=(MicReservation&&) noexcept = default;
  ~MicReservation();
  // The reading is ending and gives the microphone back within moments: a
  // recording asked for meanwhile waits for it instead of being refused.
  void letting_go();

 private:
  std::shared_ptr<Recorder> recorder_;
};

class Recorder {
 public:
  using Sink = std::function<void(const RecordingStatus&)>;
  using Installing = std::function<bool()>;

  // `installing` tells whether an update is installing.
  Recorder(std::shared_ptr<Backend> backend, Sink sink, Installing installing);

  StartOutcome start_tracked(Source source);
  qarn_support::Result<void, std::string> stop();
  // True when it stopped that meeting; false when another or none records.
  qarn_support::Result<bool, std::string> stop_if(std::string_view meeting_id);
  qarn_support::Result<RecordingStatus, std::string> set_paused(bool paused);
  void set_title(std::string_view meeting_id, std::optional<std::string> title);
  // (meeting id, elapsed ms) while recording.
  std::optional<std::pair<std::string, std::uint64_t>> position();
  RecState state();
  RecordingStatus status();
  static qarn_support::Result<MicReservation, std::string> reserve_mic(const std::shared_ptr<Recorder>& recorder);
  // True when no stop is in flight on return.
  bool wait_idle(std::chrono::milliseconds timeout);

  // For the recording ticker: runs `update` on the running recording with the
  // lock held and gives the snapshot taken after it; none when not recording.
  std::optional<RecordingStatus> update_live(const std::function<void(Active&)>& update);
  // Stores the disk warning when `meeting_id` still records; gives the status
  // to send (`kept` when the warning did not change), none when it no longer
  // records.
  std::optional<RecordingStatus> update_disk_warning(std::string_view meeting_id,
                                                     std::optional<std::string> warning, RecordingStatus kept);

  // Installed once by the ticker; a second installation is refused.
  // `withdraw` takes back a notice that no longer holds.
  bool install_stop_notice(std::function<void(const std::string&)> notice,
                           std::function<void(const std::string&)> withdraw = {});
  // Calls the stop notice, or logs the sentence when none was installed.
  void send_stop_notice(const std::string& sentence);
  // Takes back a stop notice sent before, where that can be done.
  void withdraw_stop_notice(const std::string& sentence);
  // The meeting was deleted: a stop notice that promised to transcribe it
  // no longer holds.
  void meeting_gone(std::string_view meeting_id);
  // Whether a stop notice promised to transcribe the meeting.
  bool promised(std::string_view meeting_id);

  Backend& backend() { return *backend_; }

 private:
  friend class MicReservation;
  enum class Phase { Idle, Reserved, Recording, Stopping };
  struct StoppingInfo {
    std::string meeting_id;
    std::uint64_t elapsed_ms = 0;
    Source source = Source::unknown;
  };

  RecordingStatus snap_locked();
  // The installed `withdraw` of the stop notice, empty when none is.
  std::function<void(const std::string&)> withdrawal();
  qarn_support::Result<bool, std::string> stop_matching(const std::optional<std::string>& meeting_id);
  void release_reservation();
  void reservation_letting_go();

  std::shared_ptr<Backend> backend_;
  Sink sink_;
  Installing installing_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::atomic<std::uint64_t> seq_{0};
  std::mutex notice_mutex_;
  std::function<void(const std::string&)> stop_notice_;
  std::function<void(const std::string&)> withdraw_notice_;
  // The stop notices that promised to transcribe a meeting once there is
  // room, by meeting; each is taken back once, when its processing ended or
  // its meeting was deleted, whichever comes first.
  struct Promises;
  std::shared_ptr<Promises> promises_;

  Phase phase_ = Phase::Idle;
  // The reservation is being given back (its reading is ending).
  bool reservation_ending_ = false;
  std::unique_ptr<Active> active_;
  StoppingInfo stopping_;
};

// Hands a stopped meeting to processing; the back-end start wires it to the
// transcription pipeline.
using Processor = std::function<void(const std::string& meeting_id, HandOver hand_over)>;

// The real backend: the library database, the data folder, the settings, the
// live audio devices.
class LiveBackend final : public Backend {
 public:
  // `events` announces a meeting whose views changed.
  LiveBackend(std::filesystem::path data_dir, std::shared_ptr<qarn_core::Db> db,
              std::shared_ptr<state::SharedSettings> settings, Processor processor,
              std::shared_ptr<qarn_audio::device_layer::Host> host,
              std::shared_ptr<qarn_core::pipeline::PipelineEvents> events = nullptr);

  std::int64_t now_ms() override;
  qarn_support::Result<CreatedMeeting, std::string> create_meeting(Source source, std::int64_t started_at) override;
  qarn_support::Result<std::unique_ptr<Capture>, std::string> start_capture(const std::filesystem::path& folder) override;
  void discard_meeting(const std::string& id, const std::filesystem::path& folder) override;
  qarn_support::Result<void, std::string> finish_meeting(const std::string& id, std::int64_t ended_at,
                                                  std::int64_t duration_ms) override;
  void process(const std::string& id, HandOver hand_over) override;
  std::optional<std::uint64_t> free_space() override;
  std::optional<std::uint64_t> room_to_process(const std::string& id) override;

 private:
  std::filesystem::path data_dir_;
  std::shared_ptr<qarn_core::Db> db_;
  std::shared_ptr<state::SharedSettings> settings_;
  Processor processor_;
  std::shared_ptr<qarn_audio::device_layer::Host> host_;
  std::shared_ptr<qarn_core::pipeline::PipelineEvents> events_;
};

}  // namespace corvane::recorder
