// Plain PCM WAV files for the audio this library derives: the 16 kHz WAV of
// a decoded import, the bleed-masked microphone, and the track WAVs read back
// for FLAC encoding. Track files written while recording have their own
// crash-safe writer (wav.hpp). Every failure here is a `Wav` error except
// the refusal of a sample rate no recording uses, which every reader shares.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "qarn_audio/error.hpp"

namespace qarn_audio::pcm_wav {

// The text (and cause) of a file that ends before its header or data do.
inline constexpr const char* kUnexpectedEof = "unexpected end of file";

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A mono 16-bit WAV written front to back; the sizes go into the header at
// `finalize`.
class Writer {
 public:
  static Result<Writer> create(const std::filesystem::path& path, std::uint32_t rate);

  // Converts with full scale (see pcm16.hpp) and appends.
  Result<void> write(std::span<const float> samples);
  Result<std::uint64_t> finalize() &&;

 private:
  explicit Writer(File file) : file_(std::move(file)) {}

  File file_;
  std::vector<std::uint8_t> scratch_;
  std::uint64_t samples_ = 0;
};

enum class SampleFormat { Int, Float };

struct Spec {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t bits_per_sample = 0;
  SampleFormat format = SampleFormat::Int;
};

// Reads the header of any PCM WAV; samples can be read from 16-bit integer files.
class Reader {
 public:
  static Result<Reader> open(const std::filesystem::path& path);

  const Spec& spec() const { return spec_; }
  // Where the data chunk ends by its header, in bytes from the file's start.
  std::uint64_t data_end() const { return data_end_; }
  // The data chunk's bytes not read yet.
  std::uint64_t bytes_left() const { return left_; }
  // Fills `out` from the front with up to out.size() samples; returns how
  // many, 0 at the end of the data. A file shorter than its data chunk says
  // fails with kUnexpectedEof.
  Result<std::size_t> read_i16(std::span<std::int16_t> out);

 private:
  Reader(File file, Spec spec, std::uint64_t data_bytes, std::uint64_t data_end)
      : file_(std::move(file)), spec_(spec), left_(data_bytes), data_end_(data_end) {}

  File file_;
  Spec spec_;
  std::uint64_t left_;  // data bytes not read yet
  std::uint64_t data_end_;
};

}  // namespace qarn_audio::pcm_wav
