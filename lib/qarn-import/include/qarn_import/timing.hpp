// The last step of every transcript reader: imported transcripts carry times
// unevenly (subtitles have both ends of every cue, Markdown often only a
// start, chat-style text none), and the rest of the system needs a start and
// an end on every turn. Missing times are filled from the neighbours or,
// when the file has none at all, estimated from the words spoken.
#pragma once

#include <cstdint>
#include <string_view>

#include "qarn_import/model.hpp"

namespace qarn_import::timing {

// Speaking time of a text: 400 ms per word, at least one word.
std::int64_t estimate(std::string_view text);

// Fills every turn's start and end, orders the turns by start and sets
// `timed`. Afterwards 0 <= start_ms <= end_ms on every turn.
void finish_timing(Transcript& transcript);

}  // namespace qarn_import::timing
