// The always-on conversation queue as the back-end start uses it: meetings
// of always-on listening are resumed by the queue, not by the pipeline's
// resumption at start.
#pragma once

#include <string>
#include <vector>

#include "qarn_core/db/db.hpp"

namespace corvane::detect::queue {

// The ids whose meeting is not an always-on conversation; a missing meeting
// or one that cannot be read stays in the list (a read error is logged under
// "always-on resume filter").
std::vector<std::string> not_always_on(const qarn_core::Db& db, std::vector<std::string> meeting_ids);

}  // namespace corvane::detect::queue
