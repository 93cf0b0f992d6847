// The program's own WAVs, read without FFmpeg: 16-bit PCM, mono, the data
// chunk running to the end of the file, as the track writer and the WAVs
// derived from a recording are written. FFmpeg reads such a file only after
// probing its samples for a compressed stream sent over S/PDIF, which costs
// more than reading them and can take a recording's samples for one. Any
// other WAV (a header left behind by a crash among them) goes to FFmpeg.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "pcm_wav.hpp"
#include "qarn_audio/error.hpp"
#include "qarn_audio/import.hpp"

namespace qarn_audio::import {

struct MonoReader::PlainWav {
  // None when the file is not such a WAV.
  static std::unique_ptr<PlainWav> open(const std::filesystem::path& path);

  Result<bool> read_into(std::vector<float>& out);

  pcm_wav::Reader reader;
  std::uint32_t rate = 0;
  std::uint64_t frames = 0;
  std::uint64_t file_size = 0;
  std::vector<std::int16_t> block;
};

}  // namespace qarn_audio::import
