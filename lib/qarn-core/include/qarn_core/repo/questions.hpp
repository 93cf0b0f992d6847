// Naming questions: one per speaker of a meeting that was not named with
// confidence, asking the user who it is, with an optional guessed person and
// a rank that orders them. Speaker attribution creates them, naming answers
// them, and a name a speaker states about themselves (speaker evidence from an
// agent or another device) becomes the guess of that speaker's open question.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"

namespace qarn_core::repo {

// A stored text this build does not know fails the read of its row.
enum class QuestionState { Open, Answered, Skipped };

std::string_view to_text(QuestionState state);
// Exact, case-sensitive; anything else is Error::Invalid "unknown QuestionState `{}`".
Result<QuestionState> question_state_from_text(std::string_view text);

struct Question {
  std::string id;
  std::string meeting_id;
  std::string speaker_key;
  std::optional<std::string> guess_person_id;
  double rank = 0.0;  // higher first; a NULL column reads as 0.0
  QuestionState state = QuestionState::Open;
  std::optional<std::int64_t> created_at;

  // Reads the columns of `kQuestionColumns` by position; a NULL meeting or
  // speaker key fails the read.
  static Result<Question> from_row(const Row& row);

  friend bool operator==(const Question&, const Question&) = default;
};

inline constexpr const char* kQuestionColumns = "id, meeting_id, speaker_key, guess_person_id, rank, state, created_at";

struct NewQuestion {
  std::string meeting_id;
  std::string speaker_key;
  std::optional<std::string> guess_person_id;
  double rank = 0.0;
  std::int64_t created_at = 0;
};

// The question that received a guess, and the guessed person.
struct EvidenceGuess {
  std::string question_id;
  std::string person_id;

  friend bool operator==(const EvidenceGuess&, const EvidenceGuess&) = default;
};

class QuestionRepo {
 public:
  explicit QuestionRepo(const Db& db) : db_(db) {}

  // Rank descending (NULL ranks last), then id.
  Result<std::vector<Question>> for_meeting(const std::string& meeting_id) const;
  // Open questions, across all meetings, whose speaker still has words in the
  // meeting's transcript.
  Result<std::vector<Question>> list_open_spoken() const;
  Result<std::optional<EvidenceGuess>> suggest_from_evidence(const std::string& meeting_id,
                                                             const std::string& speaker_key,
                                                             std::string_view stated_name) const;

  static Result<std::vector<Question>> for_meeting_in(Conn& conn, const std::string& meeting_id);
  static Result<std::optional<Question>> get_in(Conn& conn, const std::string& id);
  // Always created open.
  static Result<Question> create_in(Conn& conn, const NewQuestion& question);
  // Any state may follow any other. False when no row has that id.
  static Result<bool> set_state_in(Conn& conn, const std::string& id, QuestionState state);
  // Only fills an empty guess of a question that is still open.
  static Result<bool> set_guess_if_empty_in(Conn& conn, const std::string& id, const std::string& person_id);
  // Guesses the one person whose name equals the stated name ignoring ASCII
  // case; two or more such people give no guess. The guess goes to the
  // speaker's best-ranked open question without one.
  static Result<std::optional<EvidenceGuess>> suggest_from_evidence_in(Conn& conn, const std::string& meeting_id,
                                                                       const std::string& speaker_key,
                                                                       std::string_view stated_name);

 private:
  const Db& db_;
};

}  // namespace qarn_core::repo
