// What the reader needs of an MP4 file's boxes beyond the edit list.
#pragma once

#include <filesystem>

namespace qarn_audio::import {

// True for a file of the MP4 family ("ftyp" first) that has no top-level
// "moov" box: a recording cut short before its index was written.
bool mp4_missing_moov(const std::filesystem::path& path);

}  // namespace qarn_audio::import
