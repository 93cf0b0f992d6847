// The audio library's error value: what recording, track files, resampling and
// decoding report. The core library wraps it unchanged, so its display text is
// what users of the core error see too.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "qarn_support/result.hpp"

namespace qarn_audio {

class Error {
 public:
  enum class Kind {
    Io,           // an I/O error
    Wav,          // a WAV reading or writing error
    Decode,       // an audio decoding error
    FlacEncode,
    Resample,
    Unsupported,
    WavFormat,
    Device,
    Thread,
  };

  Error(Kind kind, std::string text, std::optional<std::string> cause = std::nullopt)
      : kind_(kind), text_(std::move(text)), cause_(std::move(cause)) {}

  static Error io(std::string text) { return {Kind::Io, std::move(text)}; }
  static Error wav(std::string text) { return {Kind::Wav, std::move(text)}; }
  static Error decode(std::string text) { return {Kind::Decode, std::move(text)}; }
  static Error flac_encode(std::string text) { return {Kind::FlacEncode, std::move(text)}; }
  static Error resample(std::string text) { return {Kind::Resample, std::move(text)}; }
  static Error unsupported(std::string text) { return {Kind::Unsupported, std::move(text)}; }
  static Error wav_format(std::string text) { return {Kind::WavFormat, std::move(text)}; }
  static Error device(std::string text) { return {Kind::Device, std::move(text)}; }
  static Error thread(std::string text) { return {Kind::Thread, std::move(text)}; }
  // An operating-system failure given by its errno value, of `kind` (the
  // WAV files' own reads and writes say they are WAV errors); the system's
  // own text is both the message and the cause.
  static Error from_errno(int err, Kind kind = Kind::Io);

  Kind kind() const { return kind_; }
  // The carried text, without the variant's prefix.
  const std::string& text() const { return text_; }
  // The display text, for example "wav error: truncated header".
  std::string message() const;
  // The lower-level error this one wraps, when there is one.
  const std::optional<std::string>& cause() const { return cause_; }
  // An operating-system failure for want of room: the disk is full or the
  // quota is used up.
  bool no_room() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  Kind kind_;
  std::string text_;
  std::optional<std::string> cause_;
  // The errno of `from_errno`, 0 otherwise.
  int system_errno_ = 0;
};

template <class T>
using Result = qarn_support::Result<T, Error>;

}  // namespace qarn_audio
