// The log target of the transcription pipeline's files.
#pragma once

#include <string_view>

namespace qarn_core::pipeline {

inline constexpr std::string_view kLogTarget = "qarn_core::pipeline";

}  // namespace qarn_core::pipeline
