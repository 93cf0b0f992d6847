// Reading audio files. `MonoReader` is the one reader of audio files in the
// system: the mix and the bleed mask read the meeting's tracks with it, the
// import of outside audio and video decodes with it, and the speech engine
// reads request audio with it. It turns WAV, MP3, AAC in MP4, FLAC, Ogg
// Vorbis and the audio of video files into mono float samples at the file's
// own rate; gaps and undecodable packets become silence, an MP4 edit list
// removes the encoder's priming and padding, and a rate or a length no
// recording has is refused (recording_limits.hpp). FFmpeg reads every file
// but the program's own plain 16-bit mono WAVs, which are read as they are.
//
// On top of it sit the 16 kHz conversions: `decode_window_to_wav` writes a
// 16 kHz mono 16-bit WAV of a whole file or a window of it, and
// `decode_to_16k_mono` returns the samples in memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "qarn_audio/error.hpp"
#include "qarn_audio/resample.hpp"

namespace qarn_audio::import {

inline constexpr const char* kNoAudioTrack = "no audio track";
inline constexpr const char* kNoCodecParameters = "no audio codec parameters";
inline constexpr const char* kUnknownSampleRate = "unknown sample rate";
inline constexpr const char* kChainedOgg = "the stream changes layout part way (chained Ogg)";
inline constexpr const char* kNothingDecoded = "no audio could be decoded from the file";
// The decode error of an MP4-family file whose index was never written.
inline constexpr const char* kMissingMoov = "unsupported feature: missing moov";

// The edit of an MP4 track that says which decoded frames are presented.
struct Mp4Edit {
  std::int64_t media_time = 0;         // first presented frame, in the media timescale
  std::uint32_t media_timescale = 0;   // from the track's "mdhd"
  std::uint64_t segment_duration = 0;  // in the movie timescale; 0 means unlimited
  std::uint32_t movie_timescale = 0;   // from "mvhd"

  friend bool operator==(const Mp4Edit&, const Mp4Edit&) = default;
};

// The single edit of the sound track `track_id` in an MP4-family file, when it
// has one that can be honoured; anything unreadable means no edit. Reads only
// box headers and the few fields it needs.
std::optional<Mp4Edit> mp4_edit(const std::filesystem::path& path, std::uint32_t track_id);

class MonoReader {
 public:
  static Result<MonoReader> open(const std::filesystem::path& path);

  MonoReader(MonoReader&&) noexcept;
  MonoReader& operator=(MonoReader&&) noexcept;
  ~MonoReader();

  // Appends the next mono frames at the file's rate (possibly none). True
  // while more may follow, false once the stream has ended.
  Result<bool> read_into(std::vector<float>& out);

  std::uint32_t sample_rate() const;
  // The stream's length in frames when the container records it.
  std::optional<std::uint64_t> expected_frames() const;
  std::uint64_t file_size() const;

  struct State;
  struct PlainWav;

 private:
  explicit MonoReader(std::unique_ptr<State> state);
  explicit MonoReader(std::unique_ptr<PlainWav> plain);
  // One of the two: the program's own plain WAVs are read directly, every
  // other file through FFmpeg.
  std::unique_ptr<State> state_;
  std::unique_ptr<PlainWav> plain_;
};

// Streaming conversion of one mono stream to 16 kHz. The filter's delay is
// dropped at the start, and `finish` ends the stream at exactly
// ceil(16000 x frames pushed / rate) samples.
class StreamResampler {
 public:
  static Result<StreamResampler> create(std::uint32_t input_rate);

  Result<void> push(std::span<const float> input, std::vector<float>& out);
  Result<void> finish(std::vector<float>& out) &&;

 private:
  explicit StreamResampler(resample::ToMono16k converter) : converter_(std::move(converter)) {}

  resample::ToMono16k converter_;
  std::uint64_t frames_in_ = 0;
  std::uint64_t frames_out_ = 0;
};

// A window of a file in 16 kHz sample indexes, end exclusive.
struct Window {
  std::uint64_t first = 0;
  std::uint64_t end = 0;
};

// Writes the file (or its window) as 16 kHz mono 16-bit WAV; returns the
// number of samples written. A failed decode leaves its partial output for
// the caller to remove.
Result<std::uint64_t> decode_window_to_wav(const std::filesystem::path& input, const std::filesystem::path& output,
                                           std::optional<Window> window);
Result<std::uint64_t> decode_to_wav(const std::filesystem::path& input, const std::filesystem::path& output);
// Times in milliseconds; negative times count as 0 and an end before the start
// gives an empty file.
Result<std::uint64_t> decode_range_to_wav(const std::filesystem::path& input, const std::filesystem::path& output,
                                          std::int64_t start_ms, std::int64_t end_ms);

// The whole file as 16 kHz mono float samples.
Result<std::vector<float>> decode_to_16k_mono(const std::filesystem::path& path);

// Whether the file can be played: its expected length in frames (when known)
// and its sample rate.
Result<std::pair<std::optional<std::uint64_t>, std::uint32_t>> probe(const std::filesystem::path& path);

// True when the error means the file was cut short (callers tell the user so).
bool is_truncation(const Error& error);

}  // namespace qarn_audio::import
