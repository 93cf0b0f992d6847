// Where voice enrolment keeps its recordings while it works on them: the
// "enroll" folder of the data folder, one "enroll-<start ms>.wav" per
// reading. Nothing stays there: a recording is deleted once its enrolment
// ends, and the start-up (and every new reading) sweeps what a crash left.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace qarn_core::enroll {

inline constexpr std::string_view kTarget = "qarn_core::enroll";
inline constexpr std::string_view kTempFolder = "enroll";

// The data folder's "enroll" folder; the disk is not touched.
std::filesystem::path temp_dir(const std::filesystem::path& data_dir);

// Deletes the WAV files of the data folder's "enroll" folder and gives how
// many went. Only a plain folder that really lies inside the data folder is
// swept, and only regular files in it: links and sub-folders stay. Never
// fails; what stops it is logged.
std::size_t sweep_temp(const std::filesystem::path& data_dir);

// Deletes a recording; one already gone is fine, any other failure is logged
// as a warning and otherwise ignored.
void remove_recording(const std::filesystem::path& path);

// Deletes its recording when it goes, whatever ended the enrolment.
class RemoveOnDrop {
 public:
  explicit RemoveOnDrop(std::filesystem::path path) : path_(std::move(path)) {}
  RemoveOnDrop(const RemoveOnDrop&) = delete;
  RemoveOnDrop& operator=(const RemoveOnDrop&) = delete;
  ~RemoveOnDrop() { remove_recording(path_); }

 private:
  std::filesystem::path path_;
};

}  // namespace qarn_core::enroll
