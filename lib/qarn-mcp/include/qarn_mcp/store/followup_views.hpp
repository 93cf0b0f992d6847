// Filling the two follow-up records from what the library holds: the list
// item from one row of the follow-up query, the meeting view's entry from
// the repository's follow-up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "qarn_core/repo/followups.hpp"
#include "qarn_mcp/store/followups.hpp"
#include "qarn_mcp/store/lookup.hpp"
#include "qarn_mcp/store/views.hpp"

namespace qarn_mcp::store::followups {

// One row of the follow-up query, times in Unix milliseconds.
struct FollowUpRow {
  std::string id;
  std::string text;
  std::string state;
  std::optional<std::string> owner_person_id;
  std::optional<std::int64_t> due_at;
  std::optional<std::int64_t> source_ms;
  std::optional<std::string> meeting_id;
  std::optional<std::string> meeting_title;
  std::optional<std::int64_t> meeting_started_at;
  std::optional<std::string> external_ref;
  std::optional<std::string> created_by;
  std::optional<std::int64_t> created_at;
  std::optional<std::int64_t> updated_at;
  bool due_all_day = false;
  std::optional<std::string> owner_name;  // as `qarn_core::repo::FollowUp` has it
};

FollowUpListItem list_item(const FollowUpRow& row, const PeopleMap& people);

// `all_day`: the follow-up's due is stored as all-day.
FollowUpView follow_up_view(const qarn_core::repo::FollowUp& follow_up, const PeopleMap& people, bool all_day);

}  // namespace qarn_mcp::store::followups
