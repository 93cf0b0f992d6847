#include "qarn_mcp/store/followups.hpp"

#include "store/json_members.hpp"

namespace qarn_mcp::store::followups {

nlohmann::json serialize(const FollowUpListItem& r) {
  return {
      {"id", r.id},
      {"text", r.text},
      {"state", r.state},
      {"owner", or_null(r.owner)},
      {"owner_person_id", or_null(r.owner_person_id)},
      {"due", or_null(r.due)},
      {"due_all_day", r.due_all_day},
      {"due_local", or_null(r.due_local)},
      {"source_ms", or_null(r.source_ms)},
      {"meeting_id", or_null(r.meeting_id)},
      {"meeting_title", or_null(r.meeting_title)},
      {"meeting_started_at", or_null(r.meeting_started_at)},
      {"external_ref", or_null(r.external_ref)},
      {"created_by", or_null(r.created_by)},
      {"created_at", or_null(r.created_at)},
      {"updated_at", or_null(r.updated_at)},
  };
}

}  // namespace qarn_mcp::store::followups
