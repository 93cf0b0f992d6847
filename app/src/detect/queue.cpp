#include "corvane/detect/queue.hpp"

#include <algorithm>

#include "corvane/commands/mod.hpp"
#include "qarn_core/repo/meetings.hpp"

namespace corvane::detect::queue {

std::vector<std::string> not_always_on(const qarn_core::Db& db, std::vector<std::string> meeting_ids) {
  const qarn_core::repo::MeetingRepo meetings(db);
  std::erase_if(meeting_ids, [&](const std::string& id) {
    auto meeting = meetings.get(id);
    if (!meeting) {
      commands::log_core_error("always-on resume filter", meeting.error());
      return false;
    }
    return *meeting && (*meeting)->source == qarn_core::repo::Source::always_on;
  });
  return meeting_ids;
}

}  // namespace corvane::detect::queue
