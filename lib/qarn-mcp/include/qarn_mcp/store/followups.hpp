// Follow-ups as agents see them across meetings: one row of the follow-up
// list, the answer to a follow-up change and one commitment on a person's
// page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace qarn_mcp::store::followups {

// Every member is written; absent ones as null. Times are ISO 8601 texts.
struct FollowUpListItem {
  std::string id;
  std::string text;
  std::string state;  // open, done or dropped, as stored
  std::optional<std::string> owner;  // the owner's name, when the person exists
  std::optional<std::string> owner_person_id;
  std::optional<std::string> due;
  bool due_all_day = false;
  std::optional<std::string> due_local;  // the user's local date, or date and time
  std::optional<std::int64_t> source_ms;
  std::optional<std::string> meeting_id;
  std::optional<std::string> meeting_title;
  std::optional<std::string> meeting_started_at;
  std::optional<std::string> external_ref;
  std::optional<std::string> created_by;
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;
};

nlohmann::json serialize(const FollowUpListItem& record);

}  // namespace qarn_mcp::store::followups
