// Listening clips: a few seconds of one speaker talking alone, with what they
// say, so the user can hear who a naming question is about before answering
// it. The question list puts them in each question's view and the "clips_for"
// command hands them to the page, which plays them from the meeting's audio,
// or from one track's file when only that track holds the voice alone.
// Clips are not stored: they follow from the meeting's turns and words each
// time they are asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_core/repo/tracks.hpp"

namespace qarn_core::pipeline::speakers {

// At most this many clips per speaker.
inline constexpr std::size_t kMaxClips = 3;
// A turn of this length, both ends included, can be a clip: long enough to
// recognise a voice, short enough to be one stretch of talk.
inline constexpr std::int64_t kClipTurnMinMs = 3000;
inline constexpr std::int64_t kClipTurnMaxMs = 8000;
// A clip plays at most this long from the start of its turn.
inline constexpr std::int64_t kClipMaxMs = 6000;
// A voice that only ever spoke at length is heard from the start of its
// longest turn for this long.
inline constexpr std::int64_t kLongTurnClipMs = 8000;

struct Clip {
  std::int64_t start_ms = 0;  // from the start of the recording
  std::int64_t end_ms = 0;
  std::string text;  // what the speaker says in the clip
  // Set when the clip plays from this track's file alone: in the meeting's
  // audio another track talks over it.
  std::optional<repo::TrackKind> track;

  friend bool operator==(const Clip&, const Clip&) = default;
};

// The speaker's longest turns of 3 to 8 seconds that nobody else talks over
// (on any track), longest first, earlier first among equals; each cut to its
// first 6 seconds. A speaker without such a turn whose turns run longer gets
// one clip of the first 8 seconds of the longest of them that nobody else
// talks over in those seconds. A speaker with neither, whose turns another
// track talks over, gets the same from the turns nobody else on their own
// track talks over, each clip naming that track. Empty when there is none.
// The turns and the words are two reads, each under the connection lock for
// itself.
Result<std::vector<Clip>> clips_for(const Db& db, std::string_view meeting_id, std::string_view speaker_key);

// A JSON array of {"startMs", "endMs", "text"} objects, with "track" ("mic",
// "system" or "mixed") after them for a clip of one track, in list order.
Result<std::string> to_json(const std::vector<Clip>& clips);

}  // namespace qarn_core::pipeline::speakers
