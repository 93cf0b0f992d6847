// Speaker repairs of finished meetings. "Same person as" drops one speaker of
// a track into another when diarization split one person in two; the user
// picks it, the speaker command calls `merge_speakers`. The tidy-up cleans
// the meetings recorded on this device once: speakers no word carries go, and
// short fragments fold into their track's one main speaker; the shell runs
// `tidy_all` on a thread of its own with a database handle of its own.
//
// Every change of a meeting is one transaction, applied whole or not at all.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"

namespace qarn_core::pipeline::speakers::repair {

// Refusals of a merge (Error::Invalid), finished sentences for the user; a
// meeting that is not ready is refused with the pipeline's sentences.
inline constexpr std::string_view kPickDifferent = "Pick a different speaker.";
inline constexpr std::string_view kSameTrackOnly = "Only speakers heard on the same track can be merged.";
inline constexpr std::string_view kNotInMeeting = "That speaker is not in this meeting.";
inline constexpr std::string_view kNamedApart = "These two are named as different people. Rename one of them first.";

// Folds `drop_key` into `keep_key`: words, turns, speaker row, talk spans and
// speaker evidence; the dropped speaker's cached voice, open question and
// automatic voice samples of this meeting go. A missing meeting is
// Error::NotFound "meeting {id}".
Result<void> merge_speakers(const Db& db, std::string_view meeting_id, std::string_view keep_key,
                            std::string_view drop_key);
// The same on the caller's transaction.
Result<void> merge_in(Conn& conn, std::string_view meeting_id, std::string_view keep_key,
                      std::string_view drop_key);

// A fragment has less talk than this; a main speaker at least `kMajorMs`.
inline constexpr std::int64_t kFragmentMs = 4000;
inline constexpr std::int64_t kMajorMs = 15000;

// One meeting's tidy-up.
struct Tidied {
  std::uint64_t removed = 0;  // speakers no word carries
  std::uint64_t folded = 0;   // fragments folded into their track's main speaker
  friend bool operator==(const Tidied&, const Tidied&) = default;
};

// A whole pass.
struct TidyTotals {
  std::uint64_t meetings = 0;  // meetings the pass changed
  std::uint64_t removed = 0;
  std::uint64_t folded = 0;
  friend bool operator==(const TidyTotals&, const TidyTotals&) = default;
};

// Tidies every ready meeting whose `origin_device` is `device_name`, each in a
// transaction of its own, so other writers interleave between meetings. A
// blank device name does nothing. A meeting that fails is logged and skipped;
// only a failed search for candidates fails the pass.
Result<TidyTotals> tidy_all(const Db& db, std::string_view device_name);
// The ids of the meetings a pass opens, ascending: one query narrows the
// library to those that may change.
Result<std::vector<std::string>> candidates(Conn& conn, std::string_view device_name);
// One meeting on the caller's transaction; nothing changes (0, 0) for a
// meeting that is gone, not ready, another device's or without words.
Result<Tidied> tidy_in(Conn& conn, std::string_view meeting_id, std::string_view device_name);

}  // namespace qarn_core::pipeline::speakers::repair
