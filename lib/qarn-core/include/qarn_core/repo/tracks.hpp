// The audio tracks of a meeting and `TrackKind`, the kind of track that words,
// turns and speakers belong to. Used by the transcript, the speaker tables and
// the transcription pipeline.
#pragma once

#include <optional>
#include <string_view>

#include "qarn_core/db.hpp"
#include "qarn_core/error.hpp"

namespace qarn_core::repo {

// The numeric order (0 to 2) is used by callers that sort or key by kind.
enum class TrackKind { Mic, System, Mixed };

// "mic", "system" or "mixed": the stored text.
std::string_view to_text(TrackKind kind);
// The diagnostic name: "Mic", "System" or "Mixed".
std::string_view debug_name(TrackKind kind);
// Exact, case-sensitive; anything else is Error::Invalid "unknown TrackKind `{}`".
Result<TrackKind> track_kind_from_text(std::string_view text);

// Reads a kind column. There is no fallback kind: NULL or an unknown text
// fails the read of the row with Error::Sqlite.
Result<TrackKind> track_kind_column(const Row& row, int col);
// As above, with NULL read as absent.
Result<std::optional<TrackKind>> opt_track_kind_column(const Row& row, int col);

}  // namespace qarn_core::repo
