// Track files written while recording: 16 kHz mono 16-bit PCM WAV with a
// plain 44-byte header. One writer thread owns each `TrackWav`. The header's
// sizes are rewritten every five seconds of audio and the buffer reaches the
// file every quarter second, so a process killed at any moment leaves a file
// that `repair` turns back into a valid WAV losing at most those few seconds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "qarn_audio/error.hpp"

namespace qarn_audio::wav {

inline constexpr std::uint32_t kTrackRate = 16000;
inline constexpr std::uint64_t kHeaderBytes = 44;
// Data bytes must stay below this so that the RIFF size (data + 36) fits in 32 bits.
inline constexpr std::uint64_t kMaxDataBytes = 4'294'967'260ULL;
// Header sizes are rewritten after this many samples (five seconds).
inline constexpr std::uint64_t kHeaderEverySamples = 80'000;
// The buffer is flushed to the file after this many samples (a quarter second).
inline constexpr std::uint64_t kFlushEverySamples = 4'000;
inline constexpr std::size_t kBufferBytes = 16'384;

inline constexpr const char* kTooLarge = "track exceeds the 4 GiB WAV limit";

// One float sample as the track stores it: NaN is 0, the value is clamped to
// -1..1, scaled by 32767 and rounded half away from zero.
std::int16_t track_sample(float value);

class TrackWav {
 public:
  // Creates or truncates the file and writes the header of an empty track.
  static Result<TrackWav> create(const std::filesystem::path& path);

  TrackWav(TrackWav&& other) noexcept;
  TrackWav& operator=(TrackWav&& other) noexcept;
  TrackWav(const TrackWav&) = delete;
  TrackWav& operator=(const TrackWav&) = delete;
  // Dropping without `finalize` keeps the last header written; `repair` fixes it.
  ~TrackWav();

  Result<void> write(std::span<const float> samples);
  // Pads the track with n silent samples.
  Result<void> write_zeros(std::uint64_t n);
  // Cuts the track back to n samples; nothing happens when it holds no more.
  Result<void> truncate_to(std::uint64_t n);
  // Writes the final header, syncs and closes the file; returns the sample count.
  Result<std::uint64_t> finalize() &&;

  std::uint64_t samples_written() const { return samples_written_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  TrackWav(std::filesystem::path path, int fd);

  Result<void> append(const std::uint8_t* bytes, std::size_t n);
  Result<void> flush_buffer();
  Result<void> rewrite_header();
  Result<void> after_samples(std::uint64_t n);
  void close_file();

  std::filesystem::path path_;
  int fd_ = -1;
  std::vector<std::uint8_t> buffer_;
  std::size_t buffered_ = 0;
  std::vector<std::uint8_t> scratch_;
  std::uint64_t samples_written_ = 0;
  std::uint64_t since_header_ = 0;
  std::uint64_t since_flush_ = 0;
};

// Brings the header of a track left behind by a crash up to date with the
// samples in the file (writing a fresh header when none is usable) and cuts a
// partly written last frame. Returns the number of whole frames.
Result<std::uint64_t> repair(const std::filesystem::path& path);

}  // namespace qarn_audio::wav
