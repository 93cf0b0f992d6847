// FLAC files of a meeting's audio: the track WAVs become "mic.flac" and
// "system.flac" once processed, an import's decoded WAV becomes
// "mixed.flac", and the mix is written straight to "mix.flac".
//
// The stream is 16-bit mono in fixed blocks of 4,096 samples. Its first 42
// bytes are the marker, STREAMINFO's block header and STREAMINFO; readers (the
// engine client's length probe) rely on that. A SEEKTABLE of fixed size
// follows, the last metadata block, so a player finds any moment of a long
// recording without reading up to it. `finish` rewrites both in place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "qarn_audio/error.hpp"

namespace qarn_audio::flac {

inline constexpr std::uint32_t kBlockSize = 4096;
inline constexpr std::size_t kHeaderBytes = 42;

// Streams 16-bit mono samples into a FLAC file block by block, so memory
// stays bounded for recordings of any length. Until `finish` the file holds a
// provisional STREAMINFO (no totals, no MD5) and a seek table of placeholders;
// it is not a finished track.
class FlacWriter {
 public:
  // Creates or truncates the file and writes the provisional header.
  static Result<FlacWriter> create(const std::filesystem::path& path, std::uint32_t sample_rate);

  FlacWriter(FlacWriter&&) noexcept;
  FlacWriter& operator=(FlacWriter&&) noexcept;
  ~FlacWriter();

  // Samples hold 16-bit values; slices of any length, blocks are cut at 4,096.
  Result<void> push(std::span<const std::int32_t> samples);
  // Encodes the last partial block, writes the final STREAMINFO and syncs.
  Result<void> finish() &&;

  struct State;

 private:
  explicit FlacWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Encodes a 16-bit mono PCM WAV file as FLAC. Any other WAV is refused before
// the FLAC file is created.
Result<void> encode_wav(const std::filesystem::path& wav, const std::filesystem::path& flac);

}  // namespace qarn_audio::flac
