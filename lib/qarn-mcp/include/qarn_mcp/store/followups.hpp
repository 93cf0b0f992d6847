// Follow-ups as agents see them across meetings: one row of the follow-up
// list, the answer to a follow-up change and one commitment on a person's
// page; and what the follow-up tools hand the store to file, list and change
// follow-ups.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "qarn_core/repo/followups.hpp"
#include "qarn_core/repo/tasks.hpp"

namespace qarn_mcp::store::followups {

// Every member is written; absent ones as null. Times are ISO 8601 texts.
struct FollowUpListItem {
  std::string id;
  std::string text;
  std::string state;  // open, done or dropped, as stored
  // The owner person's name, or the name an imported note gave an owner
  // who is no person.
  std::optional<std::string> owner;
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

using qarn_core::repo::Due;
using qarn_core::repo::FollowUpState;
// Absent keeps the stored value, a held empty optional clears it, a held
// value replaces it.
using qarn_core::repo::Patch;

// A follow-up to file for the meeting. The text is checked and not blank.
struct NewItem {
  std::string text;
  std::optional<std::string> owner;  // a person reference
  std::optional<Due> due;
  std::optional<std::int64_t> source_ms;  // not negative
  std::optional<std::string> external_ref;
};

// A change to a follow-up already filed for the meeting.
struct Correction {
  std::string id;  // as the agent gave it
  std::optional<std::string> text;
  // A person reference; one that is blank clears the owner.
  std::optional<std::string> owner;
  Patch<Due> due;
};

// One item of `add_follow_ups`.
using FollowUpItem = std::variant<NewItem, Correction>;

// The filters of `list_follow_ups`; an absent one does not narrow.
struct FollowUpQuery {
  std::optional<FollowUpState> state;  // none: every state
  std::optional<std::string> owner;    // a person reference, "me" included
  std::optional<std::string> meeting_id;
  std::optional<std::string> collection;  // that collection and those below it
  // On the start of the follow-up's meeting.
  std::optional<std::int64_t> since;
  std::optional<std::int64_t> until;
  std::optional<std::int64_t> due_before;
  std::optional<std::int64_t> due_after;
  std::optional<bool> overdue;
  std::uint32_t limit = 50;  // 1 to 200
};

// The change of `update_follow_up`; absent fields stay as they are.
struct FollowUpChange {
  std::string id;
  std::optional<std::string> text;
  // A person reference; one that is blank clears the owner.
  std::optional<std::string> owner;
  Patch<Due> due;
  Patch<std::string> external_ref;
  std::optional<FollowUpState> state;
};

// A value bound to a placeholder of the follow-up query: texts as text,
// times and counts as integers.
using QueryValue = std::variant<std::string, std::int64_t>;

}  // namespace qarn_mcp::store::followups
