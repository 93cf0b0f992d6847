// What the meeting, people and calendar tools hand to the agent store: the
// filters of the reading operations and the changes of the writing ones,
// already read and checked by the tools.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qarn_mcp::store {

// Which meetings a list or search covers. Times are Unix milliseconds.
struct MeetingFilter {
  std::optional<std::int64_t> since;  // started at or after
  std::optional<std::int64_t> until;  // started before
  // A collection name or id; its sub-collections at any depth count too.
  std::optional<std::string> collection;
  // A person id, a person's name, or "me" for the user.
  std::optional<std::string> person;
  // The most rows returned; 0 returns none.
  std::uint32_t limit = 0;
  // True: only meetings with an open follow-up; false: only those without.
  std::optional<bool> has_open_follow_ups;
};

// Where the meeting search looks.
struct MatchIn {
  bool transcript = true;
  bool title = false;
  bool summary = false;
};

// Which transcript hits of a search: those of one meeting only, when named,
// and from the `offset`-th of them (0 the first).
struct TranscriptPage {
  std::optional<std::string> meeting_id;
  std::uint32_t offset = 0;
};

struct SummaryInput {
  std::string meeting_id;
  std::string title;
  std::string format_label;
  std::string summary_markdown;
  // A collection name to file the meeting under, below its top-level
  // collection.
  std::optional<std::string> collection;
  std::vector<std::string> topics;
};

// Absent fields keep the stored value; an empty topic list is a value.
struct MeetingUpdate {
  std::string meeting_id;
  std::optional<std::string> title;
  std::optional<std::string> format_label;
  std::optional<std::vector<std::string>> topics;
  std::optional<std::string> collection;
};

// One checked calendar event of an agent's upcoming meetings.
struct UpcomingInput {
  std::string title;
  std::vector<std::string> attendees;
  std::optional<std::string> source_app;
  std::int64_t starts_at = 0;
  std::int64_t ends_at = 0;  // not before `starts_at`
  // Absent keeps what the user chose for an event already known.
  std::optional<bool> auto_record;
};

// One fact to record about a person.
struct FactInput {
  std::string text;
  std::string meeting_id;  // the meeting it was learned in
  std::string state;       // confirmed or high
  std::int64_t source_ms = 0;
};

struct PersonUpdate {
  std::string person_id;
  std::vector<FactInput> add_facts;
  std::vector<std::string> retract_fact_ids;
  // Absent keeps the stored value; blank clears it.
  std::optional<std::string> role;
  std::optional<std::string> org;
};

// A speaker of a meeting saying who they are.
struct EvidenceInput {
  std::string meeting_id;
  std::string speaker_key;  // as get_meeting lists it
  std::string person_name;
  std::string quote;
  std::int64_t source_ms = 0;
};

}  // namespace qarn_mcp::store
