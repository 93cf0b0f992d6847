// What the speaker stage reads of a meeting before it changes anything: its
// speakers, questions and words, what the user settled about them, the keys
// the meeting has ever used and the consent holds. Read once, inside the
// stage's transaction; every later test is a set lookup.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/speakers/earlier.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/repo/questions.hpp"
#include "qarn_core/repo/speakers.hpp"
#include "qarn_core/repo/transcript.hpp"

namespace qarn_core::pipeline::speakers {

struct MeetingBefore {
  repo::Meeting meeting;
  std::optional<std::string> library_owner;  // the owner's person id
  std::vector<repo::SpeakerRow> rows;         // by speaker key
  std::vector<repo::Question> questions;
  std::vector<repo::WordRow> words;  // in stored order
  EarlierMap earlier;                // one entry per row
  std::set<std::string> settled;     // confirmed or rejected: the user's
  std::set<std::string> rejected;
  std::set<std::string> answered;   // questions answered or skipped
  std::set<std::string> hold_keys;  // rows with voice_hold = 1
  EarlierKeys keys;                 // what renumbering needs
};

// A missing meeting is Error::NotFound "meeting {id}".
Result<MeetingBefore> read_meeting_before(Conn& conn, std::string_view meeting_id);

}  // namespace qarn_core::pipeline::speakers
