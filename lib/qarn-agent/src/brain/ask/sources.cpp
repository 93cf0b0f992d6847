// The meeting cache of one retrieval.
#include "qarn_agent/brain/ask/sources.hpp"

#include "qarn_agent/brain/ask/words.hpp"
#include "qarn_core/repo/meetings.hpp"

namespace qarn_agent::brain::ask {

qarn_core::Result<std::optional<Meta>> Metas::get(const std::string& meeting_id) {
  if (const auto it = seen_.find(meeting_id); it != seen_.end()) return it->second;
  const auto meeting = QARN_TRY(qarn_core::repo::MeetingRepo(db_).get(meeting_id));
  std::optional<Meta> meta;
  if (meeting) {
    std::string title = meeting->title ? one_line(*meeting->title) : std::string();
    if (title.empty()) title = kUntitledMeeting;
    meta = Meta{std::move(title), meeting->started_at};
  }
  seen_.emplace(meeting_id, meta);
  return meta;
}

}  // namespace qarn_agent::brain::ask
