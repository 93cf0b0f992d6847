// The read side of people and naming questions. The people list and a
// person's page say in how many meetings a person spoke, how long they talked
// and when they were last heard; the question list says, for each open naming
// question, which meeting and speaker it is about, who the system guesses and
// a few clips to listen to. Speaker ordinals number the speakers of a meeting
// 1..N, so that a speaker without a person reads "Speaker 2" alike in the
// question list, the MCP tools, Ask and the notes folder.
//
// Views read without a transaction: each read holds the connection lock for
// itself, so a change committed in between can show. The records go to the
// front end as JSON with camel-case keys; the MCP people tools build their
// own views from the same records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_core/pipeline/speakers/clips.hpp"
#include "qarn_core/repo/people.hpp"

namespace qarn_core::naming::views {

// The short form of a person, as a question's guess.
struct PersonRef {
  std::string id;
  std::string name;
  std::int64_t color_idx = 0;
  bool is_owner = false;

  static PersonRef of(const repo::Person& person);
  friend bool operator==(const PersonRef&, const PersonRef&) = default;
};

// One meeting a person spoke in.
struct PersonMeeting {
  std::string id;
  std::optional<std::string> title;
  std::int64_t started_at = 0;  // Unix ms
  std::int64_t talk_ms = 0;     // the person's talk in it

  friend bool operator==(const PersonMeeting&, const PersonMeeting&) = default;
};

// One row of the people list.
struct PersonSummary {
  std::string id;
  std::string name;
  std::optional<std::string> role;
  std::optional<std::string> org;
  std::int64_t color_idx = 0;
  bool is_owner = false;
  bool keep_voice = true;
  std::optional<std::int64_t> last_heard_at;  // the latest start among their meetings
  std::uint32_t meeting_count = 0;
  std::int64_t talk_ms = 0;

  friend bool operator==(const PersonSummary&, const PersonSummary&) = default;
};

// The page of one person.
struct PersonDetail {
  PersonSummary summary;
  std::optional<std::string> consent_note;
  // Voice samples of the person and of the person's identities.
  std::uint32_t sample_count = 0;
  std::vector<PersonMeeting> meetings;  // newest first

  friend bool operator==(const PersonDetail&, const PersonDetail&) = default;
};

// A person's meetings: those with a speaker assigned to the person (in any
// state), or a speaker without a person that carries one of the person's
// identities while only attribution has decided it ("unknown", "suggested",
// "auto"). Talk is the sum of those speakers' speech, newest meeting first,
// then by id.
Result<std::vector<PersonMeeting>> meetings_of(Conn& conn, const std::string& person_id);
PersonSummary summary(const repo::Person& person, const std::vector<PersonMeeting>& meetings);

// The people whose lower-cased name contains the trimmed, lower-cased query
// anywhere (everybody for a blank query): the most recently heard first,
// people never heard last, then by lower-cased name and id.
Result<std::vector<PersonSummary>> list_people(const Db& db, std::string_view query);
// Error::NotFound "person {id}" when there is no such person.
Result<PersonDetail> person_detail(const Db& db, const std::string& person_id);

// One open naming question as the user answers it.
struct QuestionView {
  std::string id;
  std::string meeting_id;
  std::optional<std::string> meeting_title;
  std::int64_t meeting_started_at = 0;
  std::string speaker_key;
  std::uint32_t ordinal = 0;
  std::string speaker_label;  // "Speaker {ordinal}"
  std::optional<std::int64_t> speech_ms;
  std::optional<PersonRef> guess;
  std::vector<pipeline::speakers::Clip> clips;

  friend bool operator==(const QuestionView&, const QuestionView&) = default;
};

// Speaker key to its number in the meeting, 1..N without gaps.
using SpeakerOrdinals = std::unordered_map<std::string, std::uint32_t>;

// "Speaker {}" with the ordinal: the label of a speaker without a person.
std::string speaker_label(std::uint32_t ordinal);

// Every key with a speaker row or a word in the meeting, numbered by its
// first word (keys without words after all others), then by key byte-wise,
// so the same meeting content always gives the same numbers.
Result<SpeakerOrdinals> speaker_ordinals(Conn& conn, std::string_view meeting_id);
// The same under one hold of the connection lock.
Result<SpeakerOrdinals> speaker_ordinals_for(const Db& db, std::string_view meeting_id);

// The open questions whose speaker still has words, by rank (highest first)
// then id. A question whose meeting or speaker row is gone is left out; any
// read error fails the whole list.
Result<std::vector<QuestionView>> list_questions(const Db& db);

// Compact JSON with camel-case keys in the order of the records' members; a
// person's page is the summary's keys followed by "consentNote",
// "sampleCount" and "meetings".
Result<std::string> to_json(const std::vector<PersonSummary>& people);
Result<std::string> to_json(const PersonDetail& person);
Result<std::string> to_json(const std::vector<QuestionView>& questions);

}  // namespace qarn_core::naming::views
