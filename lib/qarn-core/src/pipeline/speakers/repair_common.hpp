// What the same-person merge and the tidy-up share: the track and the name of
// a speaker, the meeting's held and voice-off keys, forgetting a speaker and
// writing the words back with their turns. Everything runs on the caller's
// connection and transaction.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_core/repo/speakers.hpp"
#include "qarn_core/repo/transcript.hpp"

namespace qarn_core::pipeline::speakers::repair {

using KeySet = std::unordered_set<std::string>;

// The track named before the first ":" of a track key ("mic", "sys" or
// "mix"); none for the default keys and anything else. The number is not
// looked at.
std::optional<repo::TrackKind> track_of(std::string_view key);

// The person of an owner, auto or confirmed speaker; a speaker in any other
// state is nobody yet, whatever person its row holds.
std::optional<std::string> named(const std::optional<repo::SpeakerRow>& row);

// Keys whose speaker row has `voice_hold` set.
Result<KeySet> held_keys(Conn& conn, std::string_view meeting_id);
// Keys whose person, or whose identity's person, keeps no voice.
Result<KeySet> opted_out_keys(Conn& conn, std::string_view meeting_id);

// Deletes the speaker's row, talk spans, cached embedding and open question.
// Answered and skipped questions and the speaker evidence stay: the callers
// move or delete the evidence themselves.
Result<void> forget_key(Conn& conn, std::string_view meeting_id, std::string_view key);

// Replaces the meeting's transcript with `words` (every track, relabelled):
// each track's words renumbered in the order given, its turns rebuilt.
Result<void> store_words(Conn& conn, std::string_view meeting_id, std::vector<repo::WordRow> words);

}  // namespace qarn_core::pipeline::speakers::repair
