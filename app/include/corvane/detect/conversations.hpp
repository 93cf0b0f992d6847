// Always-on conversations: the engine that runs the listening thread's 16 kHz
// microphone samples through the speech gate and the conversation splitter,
// and its storage side, which files every conversation as a meeting of
// source `always_on` with one `mic.wav` track, ends it with its times or
// deletes it again when it held too little speech. Everything here runs on
// the listening thread, except `remove_meeting` and the start-up repair.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/shell/state.hpp"
#include "qarn_audio/resample.hpp"
#include "qarn_audio/source.hpp"
#include "qarn_audio/wav.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/runtime/in_progress.hpp"
#include "qarn_detect/segmenter.hpp"
#include "qarn_detect/vad.hpp"

namespace corvane::detect::always_on {

inline constexpr std::string_view kTrackFile = "mic.wav";
// 30 ms at 16 kHz: the unit the gate and the splitter work in.
inline constexpr std::size_t kFrameSamples = 480;
inline constexpr std::uint64_t kSamplesPerMs = 16;
// The disk is looked at once per 30 s of written audio.
inline constexpr std::uint64_t kDiskCheckSamples = 480'000;

using qarn_detect::segmenter::SegAction;
using qarn_detect::segmenter::SegmenterConfig;
using FreeBytes = std::function<qarn_support::Result<std::uint64_t, std::string>(const std::filesystem::path&)>;

struct OpenConversation {
  std::string meeting_id;
  qarn_core::InProgress registration;
  std::optional<qarn_audio::wav::TrackWav> writer;
  std::uint64_t samples_written = 0;
  std::uint64_t since_disk_check = 0;
  bool write_failed = false;
  bool disk_full = false;
};

// The storage side: the open conversation, the disk-full notice and today's
// count.
class DbSink {
 public:
  // (meeting id, wake the queue): after every change of a conversation's row.
  using OnChange = std::function<void(const std::string&, bool)>;

  DbSink(std::shared_ptr<qarn_core::Db> db, std::filesystem::path data_dir,
         std::shared_ptr<state::SharedSettings> settings, OnChange on_change, FreeBytes probe,
         std::function<std::int64_t()> wall_ms);

  // A conversation began at `started_at` (Unix ms).
  void start(std::int64_t started_at);
  void audio(std::span<const float> samples);
  // The open conversation ended: `length_ms` from its start, `recorded_ms`
  // of audio; `dictated_ms`, when a dictation took the microphone, is how
  // much of its end the dictation owns.
  void end(std::int64_t started_at, std::uint64_t length_ms, std::uint64_t recorded_ms,
           std::optional<std::uint64_t> dictated_ms);
  void discard();
  void count_today();

  bool is_open() const { return open_.has_value(); }
  bool disk_full() const { return open_ && open_->disk_full; }
  std::uint32_t today() const { return today_; }
  const std::optional<std::string>& notice() const { return notice_; }
  const std::optional<OpenConversation>& open() const { return open_; }

 private:
  qarn_support::Result<void, std::string> create(std::int64_t started_at);
  bool has_room();

  std::shared_ptr<qarn_core::Db> db_;
  std::filesystem::path data_dir_;
  std::shared_ptr<state::SharedSettings> settings_;
  OnChange on_change_;
  FreeBytes probe_;
  std::function<std::int64_t()> wall_ms_;
  std::optional<OpenConversation> open_;
  std::optional<std::string> notice_;
  std::uint32_t today_ = 0;
};

// The microphone stream's converter to 16 kHz mono and where its output
// lies on the stream.
struct Stream {
  qarn_audio::resample::ToMono16k converter;
  // Stream position (16 kHz samples) of the converter's first output.
  std::uint64_t start = 0;
  std::uint64_t frames_in = 0;
  // Output samples still to drop: audio the engine already has.
  std::uint64_t skip = 0;
};

class Engine {
 public:
  Engine(DbSink sink, SegmenterConfig config, std::shared_ptr<const qarn_audio::source::Clock> clock,
         std::function<std::int64_t()> wall_ms);

  // 16 kHz samples that continue the stream.
  void feed(std::span<const float> samples);
  void apply(std::vector<SegAction> actions);
  // A captured chunk, placed on the stream by its capture time.
  void intake(const qarn_audio::source::Chunk& chunk);
  // Nothing came up to the capture time `at_ms`: quiet the microphone did not
  // deliver still moves the splitter's clock.
  void idle(std::uint64_t at_ms);
  // Flushes the converter and feeds what it held.
  void end_stream();
  // Lets go of the microphone and ends the open conversation.
  void release();
  // Ends the open conversation at the engine clock's now.
  void flush_now();
  // A new splitter configuration; a different one ends the open conversation.
  void reconfigure(const SegmenterConfig& config);

  // The dictation hold's start on the engine clock, for the next release.
  void set_hold_start(std::optional<std::uint64_t> hold_start_ms) { hold_start_ = hold_start_ms; }

  std::unique_ptr<qarn_audio::source::FrameSource> microphone;

  DbSink& sink() { return sink_; }
  const DbSink& sink() const { return sink_; }
  const SegmenterConfig& config() const { return splitter_.config(); }
  // The splitter's conversation, saved or not (a full disk saves none).
  bool conversation_open() const { return splitter_.is_open(); }
  std::optional<std::int64_t> conversation_start() const { return conversation_start_; }
  std::optional<std::uint64_t> stream_time() const { return stream_time_; }
  // Samples taken so far: cut into frames plus still pending.
  std::uint64_t position() const { return processed_ + pending_.size(); }

 private:
  std::int64_t wall_of(std::uint64_t engine_ms) const;
  void jump_to(std::uint64_t position);

  qarn_detect::segmenter::Segmenter splitter_;
  qarn_detect::vad::EnergyVad gate_;
  std::optional<std::uint64_t> stream_time_;
  std::optional<std::uint64_t> hold_start_;
  bool in_run_ = false;
  std::uint64_t run_start_ = 0;
  std::uint64_t run_end_ = 0;
  std::optional<std::int64_t> conversation_start_;
  DbSink sink_;
  std::vector<float> pending_;
  std::uint64_t processed_ = 0;
  std::shared_ptr<const qarn_audio::source::Clock> clock_;
  std::function<std::int64_t()> wall_ms_;
  std::optional<Stream> stream_;
};

// Deletes the meeting's row and its folder; any thread.
void remove_meeting(const qarn_core::Db& db, const std::filesystem::path& data_dir, const std::string& meeting_id);

// Before listening starts: keeps (status processing) or drops the always-on
// conversations a crash left open, by the audio their `mic.wav` holds.
void repair_open_conversations(const qarn_core::Db& db, const std::filesystem::path& data_dir,
                               std::uint32_t min_speech_s);

// Unix ms of today's local midnight (01:00 when midnight does not exist
// locally, else UTC midnight).
std::int64_t local_midnight_ms(std::int64_t now_ms);

}  // namespace corvane::detect::always_on
