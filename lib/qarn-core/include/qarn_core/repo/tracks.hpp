// The audio tracks of a meeting and `TrackKind`, the kind of track that words,
// turns and speakers belong to. Used by the transcript, the speaker tables and
// the transcription pipeline; `TrackRepo` records and lists the track files
// for the recorder's pipeline, importing, the meeting page and the MCP store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"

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

struct Track {
  std::string id;
  std::string meeting_id;
  TrackKind kind = TrackKind::Mic;
  std::string file;  // file name inside the meeting folder
  std::optional<std::int64_t> sample_rate;
  std::optional<std::int64_t> duration_ms;

  friend bool operator==(const Track&, const Track&) = default;
};

struct NewTrack {
  std::string meeting_id;
  TrackKind kind = TrackKind::Mic;
  std::string file;
  std::optional<std::int64_t> sample_rate;
  std::optional<std::int64_t> duration_ms;
};

// At most one track per meeting and kind.
class TrackRepo {
 public:
  explicit TrackRepo(const Db& db) : db_(db) {}

  // In the order the tracks were first added; a replaced track keeps its place.
  Result<std::vector<Track>> for_meeting(std::string_view meeting_id) const;
  // Refused (Error::Sqlite) when the meeting already has a track of that kind.
  Result<Track> add(const NewTrack& track) const;
  // Replaces the file, sample rate and duration of the meeting's track of
  // that kind, keeping its id, or adds it; gives the stored row.
  Result<Track> upsert(const NewTrack& track) const;
  // Whether the sync service holds a stored copy of the meeting's file (a row
  // of sync's `track_blobs` bookkeeping), so the page can offer it when the
  // file is not on this computer.
  Result<bool> held_by_sync(std::string_view meeting_id, std::string_view file) const;

 private:
  const Db& db_;
};

}  // namespace qarn_core::repo
