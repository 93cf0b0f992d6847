// One transcribed take and the small measurements around it: the length of
// the take's audio file, the time since a moment, and the recognised words
// joined as they came. The dictation controller's transcription task makes a
// `Dictated` and hands it to the controller thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "qarn_dictation/error.hpp"
#include "qarn_engine_proto/types.hpp"

namespace qarn_dictation::clip {

struct Dictated {
  std::string text;  // the finished text
  std::string raw;   // the recognised words joined
  std::uint64_t audio_ms = 0;
  std::uint64_t engine_ms = 0;
  // From the start of transcription to the result.
  std::uint64_t total_ms = 0;

  friend bool operator==(const Dictated&, const Dictated&) = default;
};

// The audio file's length in whole milliseconds, from its WAV or FLAC
// header; an audio error when it is no file or has no readable length.
Result<std::uint64_t> clip_ms(const std::filesystem::path& path);

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point since);

// Each word's text without the white space around it, empty ones dropped,
// joined with single spaces.
std::string raw(const std::vector<qarn_engine_proto::Word>& words);

}  // namespace qarn_dictation::clip
