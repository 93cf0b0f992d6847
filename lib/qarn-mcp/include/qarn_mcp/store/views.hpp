// The records the agent store answers with, and their JSON writers. The tools
// turn a record into JSON with `serialize` and the server prints it; the
// meeting resource and the built-in brief writer read the records directly.
//
// Writers produce one member per field. The JSON object type keeps members
// sorted by name, so the printed order is alphabetical whatever the field
// order here. An optional field is written as null or left out, as its
// comment says; an empty list is always written as []. Times are ISO 8601
// texts made by `qarn_mcp::time::iso`; `*_ms` fields that are not lengths are
// milliseconds from the start of the recording.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "qarn_mcp/store/followups.hpp"

namespace qarn_mcp::store {

// A collection as seen from a meeting.
struct CollectionRef {
  std::string id;
  std::string name;
  // The top-level collection at the root of its tree (its own name when it is
  // top level itself), such as Work or Personal.
  std::string top_level;
};

// One hit of the meeting search.
struct SearchItem {
  std::string meeting_id;
  std::optional<std::string> title;       // null when absent
  std::optional<std::int64_t> start_ms;   // null: where the matching turn starts
  std::string snippet;                    // the matches in bold
  std::optional<std::string> started_at;  // null
  std::string match_in;                   // transcript, title or summary
  std::optional<std::string> speaker;        // left out
  std::optional<std::string> speaker_state;  // left out
  std::optional<std::string> person_match;   // left out
  // Transcript hits: how many turns of the meeting hold every word, so an
  // agent knows there is more there than the hits it was given.
  std::optional<std::uint64_t> meeting_turn_hits;  // left out
};

// One speaker of a meeting.
struct SpeakerView {
  std::string key;
  // The person's name when the speaker is named, otherwise the label.
  std::string name;
  std::string label;
  std::optional<std::string> state;      // left out: owner, confirmed, auto, ...
  std::optional<std::string> person_id;  // left out
  bool is_owner = false;
  std::int64_t talk_ms = 0;
};

// One turn of a transcript.
struct TurnView {
  std::string speaker;  // the speaker's display name
  std::string speaker_key;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  std::string text;
};

// One recognised word.
struct WordView {
  std::optional<std::string> speaker_key;  // null
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  std::string text;
  // Null when absent or not finite; widened to 64 bits before printing, so
  // 0.9 prints as 0.8999999761581421.
  std::optional<float> conf;
};

// The written summary of a meeting.
struct SummaryView {
  std::optional<std::string> format_label;  // null: 1:1, standup, ...
  std::string summary_markdown;
  std::vector<std::string> topics;
  std::optional<std::string> written_by;  // null
};

// One audio file of a meeting on this machine.
struct AudioFile {
  std::string kind;  // mic, system, mixed or mix
  std::string path;
};

// A follow-up inside its meeting's view. Every member is written; absent ones
// as null.
struct FollowUpView {
  std::string id;
  std::string text;
  std::optional<std::string> owner_person_id;
  std::optional<std::string> owner;  // the owner person's name, else the name an imported note gave
  std::optional<std::string> due;
  bool due_all_day = false;
  std::optional<std::string> due_local;  // the user's local date, or date and time
  std::optional<std::int64_t> source_ms;
  std::string state;  // open, done or dropped, as stored
  std::optional<std::string> external_ref;
  std::optional<std::string> created_by;
};

// One meeting read whole: the result of get_meeting.
struct MeetingView {
  std::string id;
  std::optional<std::string> title;  // null
  std::string started_at;
  std::optional<std::string> ended_at;     // null
  std::optional<std::int64_t> duration_ms;  // null
  std::string source;
  std::string status;
  std::optional<std::string> error;  // left out: the processing error
  std::optional<CollectionRef> collection;  // null
  // The agent the meeting's collection hands meetings to.
  std::optional<std::string> agent;   // null
  std::optional<std::string> engine;  // null
  // The transcript came from the graphics-card engine.
  bool upgraded = false;
  std::vector<SpeakerView> speakers;
  // Empty when turns were not asked for; `turn_count` counts them anyway.
  std::vector<TurnView> turns;
  std::size_t turn_count = 0;
  // Left out unless words were asked for; then [] when none are stored.
  std::optional<std::vector<WordView>> words;
  std::vector<FollowUpView> follow_ups;
  std::optional<SummaryView> summary;  // null
  std::vector<AudioFile> audio;
};

// One change of a speaker's identity, listed in a hand-off about corrections.
struct IdentityChangeView {
  std::string id;
  std::optional<std::string> from_label;      // null
  std::optional<std::string> to_person_id;    // null
  std::optional<std::string> to_person_name;  // null
  std::vector<std::string> meeting_ids;
  std::optional<std::string> created_at;  // null
};

// One row of the meeting list.
struct MeetingItem {
  std::string id;
  std::optional<std::string> title;  // null
  std::string started_at;
  std::optional<std::int64_t> duration_ms;  // null
  std::string source;
  std::optional<std::string> collection;  // null: the collection's name
  std::string status;
  std::vector<std::string> speakers;
  bool has_summary = false;
  std::optional<std::string> format_label;  // null
  std::vector<std::string> topics;
  std::uint32_t open_follow_ups = 0;
  // Left out unless the list was narrowed to a person: confirmed or auto.
  std::optional<std::string> person_match;
};

// The answer to a proposed piece of speaker evidence.
struct EvidenceResult {
  std::string id;
  std::optional<std::string> question_id;      // left out
  std::optional<std::string> guess_person_id;  // left out
};

// The answer to a written summary.
struct SummaryResult {
  std::string meeting_id;
  std::string title;
  std::optional<CollectionRef> collection;  // null
  bool created_collection = false;
};

// The answer to a meeting update: what is stored after it.
struct MeetingUpdateResult {
  std::string meeting_id;
  std::optional<std::string> title;         // null
  std::optional<std::string> format_label;  // null
  std::vector<std::string> topics;
  std::optional<CollectionRef> collection;  // null
  bool created_collection = false;
};

// One collection of the collection tree.
struct CollectionItem {
  std::string id;
  std::string name;
  std::optional<std::string> parent_id;  // null
  std::optional<std::string> parent;     // null: the parent's name
  std::string top_level;
  std::optional<std::string> agent;  // null: the assistant its meetings go to
  std::uint32_t meetings = 0;        // filed directly in it
  // Filed in it or in a collection below it.
  std::uint32_t meetings_total = 0;
};

// One person of the people list, and the head of a person's page.
struct PersonItem {
  std::string id;
  std::string name;
  std::optional<std::string> role;  // null
  std::optional<std::string> org;   // null
  bool is_owner = false;
  std::uint32_t meeting_count = 0;
  std::int64_t talk_ms = 0;
  std::optional<std::string> last_heard_at;  // null
};

// One meeting on a person's page.
struct PersonMeetingView {
  std::string id;
  std::optional<std::string> title;  // null
  std::string started_at;
  std::int64_t talk_ms = 0;
  std::string person_match;  // confirmed, auto or suggested
};

// One fact recorded about a person.
struct FactView {
  std::string id;
  std::string text;
  std::optional<std::string> meeting_id;  // null
  std::optional<std::int64_t> source_ms;  // null
  std::string state;                      // confirmed, high or retracted
  std::optional<std::string> created_by;          // null
  std::optional<std::string> meeting_title;       // null
  std::optional<std::string> meeting_started_at;  // null
  std::optional<std::string> created_at;          // null
};

// A person's page: the result of get_person and update_person.
struct PersonView {
  PersonItem person;
  std::vector<PersonMeetingView> meetings;
  std::int64_t talk_ms = 0;
  std::vector<FactView> facts;
  std::vector<followups::FollowUpListItem> commitments;
};

// One upcoming meeting of the calendar list.
struct UpcomingItem {
  std::string id;
  std::optional<std::string> title;  // null
  std::string starts_at;
  std::optional<std::string> ends_at;     // null
  std::optional<std::string> source_app;  // null
  std::vector<std::string> attendees;
  bool auto_record = false;
};

nlohmann::json serialize(const CollectionRef& record);
nlohmann::json serialize(const SearchItem& record);
nlohmann::json serialize(const SpeakerView& record);
nlohmann::json serialize(const TurnView& record);
nlohmann::json serialize(const WordView& record);
nlohmann::json serialize(const SummaryView& record);
nlohmann::json serialize(const AudioFile& record);
nlohmann::json serialize(const FollowUpView& record);
nlohmann::json serialize(const MeetingView& record);
nlohmann::json serialize(const IdentityChangeView& record);
nlohmann::json serialize(const MeetingItem& record);
nlohmann::json serialize(const EvidenceResult& record);
nlohmann::json serialize(const SummaryResult& record);
nlohmann::json serialize(const MeetingUpdateResult& record);
nlohmann::json serialize(const CollectionItem& record);
nlohmann::json serialize(const PersonItem& record);
nlohmann::json serialize(const PersonMeetingView& record);
nlohmann::json serialize(const FactView& record);
nlohmann::json serialize(const PersonView& record);
nlohmann::json serialize(const UpcomingItem& record);

// The people and calendar tools answer with whole lists: arrays of the
// records' objects in list order.
nlohmann::json serialize(std::span<const PersonItem> records);
nlohmann::json serialize(std::span<const UpcomingItem> records);

}  // namespace qarn_mcp::store
