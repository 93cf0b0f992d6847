// The order of Ask's sources: the mix of transcript excerpts and summaries,
// and the final order and numbers the answer cites by.
#pragma once

#include <vector>

#include "qarn_agent/brain/ask/sources.hpp"

namespace qarn_agent::brain::ask {

// One from `first`, one from `second`, in turn; the longer list's rest last.
std::vector<Source> interleave(std::vector<Source> first, std::vector<Source> second);

// People first, then follow-ups (both in gathering order), then the
// meetings newest first, each meeting's summary before its excerpts and
// those in transcript order; `num` becomes 1, 2, 3 ... in that order.
void number(std::vector<Source>& sources);

}  // namespace qarn_agent::brain::ask
