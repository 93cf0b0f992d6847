// Recording into track files that stay aligned with one shared clock.
// `Recorder` records a meeting as two tracks, `mic.wav` and `system.wav`, in
// one folder; `MicRecorder` records the microphone alone into one file (voice
// enrolment, dictation). Each track has its own writer thread running
// `run_track`.
//
// The invariant every later stage relies on: sample n of a track belongs to
// time n/16 ms of the recording's clock. The writer resamples chunks to
// 16 kHz mono and places them at their stamps: it pads silence where a source
// delivered nothing, takes back padding when audio turns up late, drops the
// overlapping start of audio that arrives early, reopens a lost source while
// writing silence, and ends every track at exactly the stop time, so both
// tracks of a recording have the same length.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "qarn_audio/error.hpp"
#include "qarn_audio/pause.hpp"
#include "qarn_audio/source.hpp"
#include "qarn_audio/wav.hpp"

namespace qarn_audio::capture {

inline constexpr std::string_view kMicFile = "mic.wav";
inline constexpr std::string_view kSystemFile = "system.wav";
inline constexpr std::string_view kMicWriterThread = "qarn-audio-mic-writer";
inline constexpr std::string_view kSystemWriterThread = "qarn-audio-system-writer";
inline constexpr std::string_view kMicOnlyWriterThread = "qarn-audio-mic-only-writer";

// Timestamps within this many samples (24 ms) of the expected position are
// taken as continuing audio, so scheduling jitter never restarts a stream.
inline constexpr std::uint64_t kResyncSamples = 384;
// At most this much padding (1 s) is taken back when audio arrives late.
inline constexpr std::uint64_t kMaxTakeBackSamples = 16'000;
// After a stop, audio captured before the stop time may still arrive for this long.
inline constexpr std::uint64_t kStopGraceMs = 2'000;
// One level value per this many written samples (100 ms).
inline constexpr std::size_t kLevelBlockSamples = 1'600;

enum class TrackKind : std::uint8_t { Mic = 0, System = 1 };

// "Mic" or "System".
std::string_view debug_name(TrackKind kind);

// A stretch of one track during which its source was lost and silence was written.
struct Gap {
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  TrackKind track = TrackKind::Mic;
  friend bool operator==(const Gap&, const Gap&) = default;
};

struct TrackReport {
  std::vector<Gap> gaps;
  std::uint64_t samples = 0;
};

struct RecordingResult {
  std::filesystem::path mic_path;
  std::filesystem::path system_path;
  std::vector<Gap> gaps;  // both tracks', sorted by start then end
  std::uint64_t elapsed_ms = 0;
};

struct MicResult {
  std::filesystem::path path;
  std::vector<Gap> gaps;
  std::uint64_t elapsed_ms = 0;
};

// The stop request shared by a recorder and its writers. The first request's
// clock time stands for the rest of the recording.
class StopSignal {
 public:
  void request(const source::Clock& clock);
  // The stop time once a stop was requested.
  std::optional<std::uint64_t> requested_at() const;

 private:
  // The stop time plus one; 0 while no stop was requested. One word, so a
  // reader never sees the request without its time.
  std::atomic<std::uint64_t> at_plus_one_{0};
};

// A track's level from 0 to 1, one value per 100 ms of written audio.
using LevelCell = std::atomic<float>;

// Why a track writer ended before it was asked to: nothing yet, no room left
// on the disk, or any other failure (a write the system refused, a format
// the converter cannot take).
enum class Fault : std::uint8_t { None, NoRoom, Failed };
using FaultCell = std::atomic<Fault>;

// Writes one track until a stop or an error; runs on the track's writer thread.
Result<TrackReport> run_track(TrackKind kind, std::unique_ptr<source::FrameSource> source,
                              source::SourceFactory& factory, wav::TrackWav wav, const source::Clock& clock,
                              const StopSignal& stop, LevelCell& level);

// A started writer thread and the slot its result lands in.
struct TrackWriter {
  std::thread thread;
  std::shared_ptr<std::optional<Result<TrackReport>>> result;
};

// Starts a named writer thread. An exception escaping `body` is logged as a
// panic and ends only that thread. A spawn failure is an `Io` error.
Result<TrackWriter> spawn_track_writer(std::string_view name, std::function<Result<TrackReport>()> body);

// Waits for the writer in `slot` and takes it: "track writer already joined"
// when it was taken before, "track writer panicked" when its body threw.
Result<TrackReport> join(std::optional<TrackWriter>& slot);

class Recorder {
 public:
  // Records into folder/mic.wav and folder/system.wav from the two factories'
  // sources; the clock's time 0 is the start of both tracks.
  static Result<Recorder> start_with(const std::filesystem::path& folder,
                                     std::unique_ptr<source::SourceFactory> mic_factory,
                                     std::unique_ptr<source::SourceFactory> system_factory,
                                     std::shared_ptr<const source::Clock> clock);

  Recorder(Recorder&&) noexcept = default;
  Recorder& operator=(Recorder&&) = delete;
  // An unstopped recorder stops and waits for its writers, discarding results.
  ~Recorder();

  // Asks both writers to end at the clock's time now; returns at once.
  void request_stop();
  // Stops and waits for both writers; the mic track's error comes first.
  Result<RecordingResult> stop() &&;
  // Audio captured while paused is written as silence; the clock runs on.
  void set_paused(bool paused);
  // (mic, system), each 0 to 1.
  std::pair<float, float> levels() const;
  // The stop time once requested, else the clock's time.
  std::uint64_t elapsed_ms() const;
  // The first writer's failure, seen as soon as it ended: the recording has
  // then stopped itself, and `elapsed_ms` reads the time it failed.
  Fault fault() const;

 private:
  Recorder() = default;

  std::filesystem::path mic_path_;
  std::filesystem::path system_path_;
  std::shared_ptr<const source::Clock> clock_;
  std::shared_ptr<StopSignal> stop_;
  std::shared_ptr<LevelCell> mic_level_;
  std::shared_ptr<LevelCell> system_level_;
  std::shared_ptr<pause::PauseSpans> pauses_;
  std::shared_ptr<FaultCell> fault_;
  std::optional<TrackWriter> mic_writer_;
  std::optional<TrackWriter> system_writer_;
};

class MicRecorder {
 public:
  static Result<MicRecorder> start_with(const std::filesystem::path& path,
                                        std::unique_ptr<source::SourceFactory> factory,
                                        std::shared_ptr<const source::Clock> clock);

  MicRecorder(MicRecorder&&) noexcept = default;
  MicRecorder& operator=(MicRecorder&&) = delete;
  ~MicRecorder();

  void request_stop();
  Result<MicResult> stop() &&;
  float level() const;
  std::uint64_t elapsed_ms() const;

 private:
  MicRecorder() = default;

  std::filesystem::path path_;
  std::shared_ptr<const source::Clock> clock_;
  std::shared_ptr<StopSignal> stop_;
  std::shared_ptr<LevelCell> level_;
  std::optional<TrackWriter> writer_;
};

}  // namespace qarn_audio::capture
