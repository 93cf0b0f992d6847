// Durable facts about people, each optionally backed by a meeting and a moment
// in it, and the quoted evidence that backs the name given to a speaker. The
// MCP store writes both for agents; briefs, Ask and the notes folder read the
// facts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"

namespace qarn_core::repo {

// Confidence or withdrawal of a fact. A state text from a newer build reads
// as `Other` carrying that text, so the fact stays visible; it is never
// written back.
class FactState {
 public:
  enum Kind { Confirmed, High, Retracted, Other };

  FactState(Kind kind = High) : kind_(kind) {}  // NOLINT(google-explicit-constructor)
  // Exact, case-sensitive; any other text (the empty one included) is Other.
  static FactState from_text(std::string_view text);

  Kind kind() const { return kind_; }
  // "confirmed", "high", "retracted", or the carried text of Other.
  std::string_view text() const;

  friend bool operator==(const FactState&, const FactState&) = default;

 private:
  Kind kind_;
  std::string other_;
};

struct PersonFact {
  std::string id;
  std::string person_id;
  std::string text;
  std::optional<std::string> meeting_id;
  std::optional<std::int64_t> source_ms;  // the moment in that meeting that backs it
  FactState state;
  std::optional<std::string> created_by;
  std::optional<std::int64_t> created_at;
  std::optional<std::string> retracted_by;

  // Reads the columns of `kFactColumns` by position; a NULL state fails.
  static Result<PersonFact> fact_from_row(const Row& row);

  friend bool operator==(const PersonFact&, const PersonFact&) = default;
};

inline constexpr const char* kFactColumns =
    "id, person_id, text, meeting_id, source_ms, state, created_by, created_at, retracted_by";

struct NewPersonFact {
  std::string person_id;
  std::string text;  // stored as given, on one line and without control characters
  std::optional<std::string> meeting_id;
  std::optional<std::int64_t> source_ms;
  FactState state;  // must not be Other
  std::optional<std::string> created_by;
};

class FactRepo {
 public:
  explicit FactRepo(const Db& db) : db_(db) {}

  // Oldest first; withdrawn facts only when asked for.
  Result<std::vector<PersonFact>> for_person(const std::string& person_id, bool include_retracted) const;
  Result<std::optional<PersonFact>> get(const std::string& id) const;
  // The person is not looked up: a fact may arrive before its person.
  Result<PersonFact> create(const NewPersonFact& fact) const;
  // Withdrawing a withdrawn fact again replaces who withdrew it.
  Result<void> retract_by(const std::string& id, const std::optional<std::string>& by) const;
  // The same two inside the caller's transaction.
  static Result<PersonFact> create_in(Conn& conn, const NewPersonFact& fact);
  static Result<void> retract_by_in(Conn& conn, const std::string& id, const std::optional<std::string>& by);

 private:
  const Db& db_;
};

struct NewSpeakerEvidence {
  std::string meeting_id;
  std::string speaker_key;
  std::optional<std::string> person_name;  // the name the quote supports
  std::optional<std::string> quote;
  std::optional<std::int64_t> source_ms;  // where in the meeting it was said
  std::optional<std::string> created_by;
};

struct SpeakerEvidence {
  std::string id;
  std::string meeting_id;
  std::string speaker_key;
  std::optional<std::string> person_name;
  std::optional<std::string> quote;
  std::optional<std::int64_t> source_ms;
  std::optional<std::string> created_by;
  std::optional<std::int64_t> created_at;

  friend bool operator==(const SpeakerEvidence&, const SpeakerEvidence&) = default;
};

class SpeakerEvidenceRepo {
 public:
  explicit SpeakerEvidenceRepo(const Db& db) : db_(db) {}

  // Stores the evidence as given; the caller checks the meeting and speaker.
  Result<SpeakerEvidence> create(const NewSpeakerEvidence& evidence) const;

 private:
  const Db& db_;
};

}  // namespace qarn_core::repo
