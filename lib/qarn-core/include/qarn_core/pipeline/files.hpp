// The meeting-folder file helpers every stage of a job uses: the temporary
// file a run owns, removing those that an interrupted run left, and turning a
// track row's file column into a path that cannot leave the meeting folder.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "qarn_core/library/error.hpp"

namespace qarn_core::pipeline {

// Owns one path; the file there is removed when the owner goes, by success,
// failure or abandonment alike. A run places it in its slot before writing the
// file, so a half-written file goes too.
class TempFile {
 public:
  explicit TempFile(std::filesystem::path path) : path_(std::move(path)) {}
  TempFile(TempFile&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  const std::filesystem::path& path() const { return path_; }

 private:
  void remove() noexcept;
  std::filesystem::path path_;
};

// The temporary files runs write into a meeting folder: the microphone track
// with the far side muted for transcription and for a re-detection of the
// speakers, and an imported recording decoded to 16 kHz.
inline constexpr std::string_view kMicAsrFile = "mic.asr.wav";
inline constexpr std::string_view kMicSpeakersFile = "mic.speakers.wav";
inline constexpr std::string_view kDecodedImportFile = "mixed.16k.wav";
inline constexpr std::array<std::string_view, 3> kRunTemporaryFiles = {kMicAsrFile, kMicSpeakersFile,
                                                                       kDecodedImportFile};

// Removes the temporary files of runs that the end of the program cut off (a
// crash, a kill) from every meeting folder of the library in `data_dir`. Their
// owner is gone, so nothing else ever removes them. Only for the start, before
// any job runs: a run's own file would go too. Answers the number removed.
std::size_t sweep_run_leftovers(const std::filesystem::path& data_dir);

// `folder` / `name`, where `name` must be one plain file name: not empty, not
// "." or "..", no folder part, not absolute. Otherwise Invalid "track file is
// not a plain name: {:?}".
Result<std::filesystem::path> safe_join(const std::filesystem::path& folder, std::string_view name);

// The final component of `path` as text, invalid UTF-8 replaced; empty when
// there is none.
std::string file_name(const std::filesystem::path& path);

}  // namespace qarn_core::pipeline
