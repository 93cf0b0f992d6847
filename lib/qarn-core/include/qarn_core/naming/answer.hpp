// Naming answers: the user's reply to a naming question that speaker
// attribution filed about a speaker it could not name with confidence. One
// answer is applied whole in one transaction: the speaker is tied to an
// existing or new person (or marked as no person), its voice sample is kept
// for that person when the voice fits the person's stored samples, an unnamed
// identity it carried is linked to the person along with the identity's other
// speakers, identity changes are recorded and the speaker's questions settled.
//
// `answer` serves the "answer_question" command; `name_in` and `reject_in`
// are the core that renaming a speaker shares (naming/rename.hpp). `Answer`
// and `AnswerOutcome` travel to and from the front end as JSON.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_core/voiceprints/vault.hpp"

namespace qarn_core::naming {

inline constexpr std::string_view kAlreadyAnswered = "That question has already been answered.";
inline constexpr std::string_view kNoSuggestion = "There is no suggestion to accept.";
inline constexpr std::string_view kNotAName = "That is not a name.";

// What the user answered.
struct Answer {
  struct AcceptGuess {  // the suggested person
    friend bool operator==(const AcceptGuess&, const AcceptGuess&) = default;
  };
  struct Person {  // an existing person
    std::string id;
    friend bool operator==(const Person&, const Person&) = default;
  };
  struct NewPerson {  // a person to create under this name
    std::string name;
    friend bool operator==(const NewPerson&, const NewPerson&) = default;
  };
  struct Skip {  // leave the question without naming
    friend bool operator==(const Skip&, const Skip&) = default;
  };
  struct NotAPerson {  // the voice belongs to nobody
    friend bool operator==(const NotAPerson&, const NotAPerson&) = default;
  };
  std::variant<AcceptGuess, Person, NewPerson, Skip, NotAPerson> choice;

  friend bool operator==(const Answer&, const Answer&) = default;
};

// What an answer or a rename did.
struct AnswerOutcome {
  struct Named {
    std::string person_id;
    // Every meeting whose speakers the naming gave to the person, ascending;
    // always holds the named speaker's meeting.
    std::vector<std::string> meeting_ids;
    bool enrolled = false;  // a voice sample of the person was stored
    friend bool operator==(const Named&, const Named&) = default;
  };
  struct Skipped {
    friend bool operator==(const Skipped&, const Skipped&) = default;
  };
  struct NotAPerson {
    friend bool operator==(const NotAPerson&, const NotAPerson&) = default;
  };
  // The voice is nothing like the person's stored samples; nothing changed.
  struct ProbableWrongName {
    float best_similarity = 0;
    friend bool operator==(const ProbableWrongName&, const ProbableWrongName&) = default;
  };
  std::variant<Named, Skipped, NotAPerson, ProbableWrongName> kind;

  friend bool operator==(const AnswerOutcome&, const AnswerOutcome&) = default;
};

// Reads the front end's form, tagged by the variant's name: "skip" or
// {"skip": null} (likewise "acceptGuess" and "notAPerson"),
// {"person": "<id>"}, {"newPerson": {"name": "..."}} (other keys of the inner
// object are ignored). Any other shape, a key given twice or a value of the
// wrong type is Error::Json.
Result<Answer> answer_from_json(std::string_view json);
// {"kind": "named", "personId", "meetingIds", "enrolled"}, {"kind": "skipped"},
// {"kind": "notAPerson"}, {"kind": "probableWrongName", "bestSimilarity"}.
Result<std::string> to_json(const AnswerOutcome& outcome);

// Applies the answer to question `question_id` in one transaction. `force`
// names the speaker even when the voice does not fit the person. A
// "probableWrongName" outcome commits having changed nothing, so the question
// stays open for an answer with `force`.
Result<AnswerOutcome> answer(const Db& db, const voiceprints::VoiceVault& vault, const std::string& question_id,
                             const Answer& answer, bool force);

// Names the speaker as the person the answer gives (`guess` is the person
// `AcceptGuess` means): "named" or "probableWrongName". Runs in the caller's
// transaction.
Result<AnswerOutcome> name_in(Conn& conn, const voiceprints::VoiceVault& vault, const std::string& meeting_id,
                              const std::string& speaker_key, const Answer& answer,
                              const std::optional<std::string>& guess, bool force);
// Marks the speaker as no person and forgets its voice data. Runs in the
// caller's transaction; the vault is not consulted.
Result<void> reject_in(Conn& conn, const voiceprints::VoiceVault& vault, const std::string& meeting_id,
                       const std::string& speaker_key);
// Marks the speaker's open questions answered.
Result<void> settle_questions_in(Conn& conn, std::string_view meeting_id, std::string_view speaker_key);

}  // namespace qarn_core::naming
