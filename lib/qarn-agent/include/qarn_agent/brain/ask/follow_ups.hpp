// Open follow-ups as Ask sources, for questions about what is owed, due or
// promised: the named people's first, then the ones the question's words
// fit best, grouped by meeting.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "qarn_agent/brain/ask/sources.hpp"
#include "qarn_agent/brain/ask/transcript.hpp"

namespace qarn_agent::brain::ask {

inline constexpr std::size_t kFollowUpsOffered = 40;
inline constexpr std::string_view kOpenFollowUpsTitle = "Open follow-ups";

// A word of `FOLLOW_UP_WORDS`, "to-do" anywhere, or the pairs "follow up",
// "follow ups", "action item" and "action items".
bool asks_about_follow_ups(std::string_view question);

// One `FollowUps` source per meeting of the first 40 follow-ups, and one
// for those of no meeting (or of a meeting that is gone), in order of their
// first follow-up.
qarn_core::Result<std::vector<Source>> follow_up_sources(const qarn_core::Db& db, Metas& metas,
                                                         const std::vector<std::string>& keywords,
                                                         const std::unordered_set<std::string>& named,
                                                         const PeopleNames& names);

}  // namespace qarn_agent::brain::ask
