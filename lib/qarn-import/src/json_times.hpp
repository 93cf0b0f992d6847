// The bound of a time read from an exported JSON transcript.
#pragma once

namespace qarn_import::json {

// Times outside this range are not offsets into a recording (Unix
// milliseconds, for instance) and are dropped.
inline constexpr double kMaxMs = 1e11;

}  // namespace qarn_import::json
