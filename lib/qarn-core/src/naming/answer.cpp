// Answering a naming question, and the two small steps every naming shares:
// rejecting a voice as nobody's and settling a speaker's open questions.
#include "qarn_core/naming/answer.hpp"

#include <fmt/core.h>

#include "naming/answer_speaker.hpp"
#include "qarn_core/repo/questions.hpp"
#include "qarn_core/voiceprints/upkeep.hpp"

namespace qarn_core::naming {

Result<AnswerOutcome> answer(const Db& db, const voiceprints::VoiceVault& vault, const std::string& question_id,
                             const Answer& answer, bool force) {
  return db.with_tx([&](Conn& conn) -> Result<AnswerOutcome> {
    const auto question = QARN_TRY(repo::QuestionRepo::get_in(conn, question_id));
    if (!question) return fail(Error::not_found(fmt::format("question {}", question_id)));
    if (question->state != repo::QuestionState::Open) return fail(Error::invalid(std::string(kAlreadyAnswered)));

    if (std::holds_alternative<Answer::Skip>(answer.choice)) {
      QARN_CHECK(repo::QuestionRepo::set_state_in(conn, question->id, repo::QuestionState::Skipped));
      return AnswerOutcome{AnswerOutcome::Skipped{}};
    }
    if (std::holds_alternative<Answer::NotAPerson>(answer.choice)) {
      QARN_CHECK(reject_in(conn, vault, question->meeting_id, question->speaker_key));
      QARN_CHECK(repo::QuestionRepo::set_state_in(conn, question->id, repo::QuestionState::Answered));
      return AnswerOutcome{AnswerOutcome::NotAPerson{}};
    }
    auto outcome = QARN_TRY(
        name_in(conn, vault, question->meeting_id, question->speaker_key, answer, question->guess_person_id, force));
    // A probable wrong name leaves the question open for an answer with force.
    if (std::holds_alternative<AnswerOutcome::Named>(outcome.kind))
      QARN_CHECK(repo::QuestionRepo::set_state_in(conn, question->id, repo::QuestionState::Answered));
    return outcome;
  });
}

Result<void> reject_in(Conn& conn, const voiceprints::VoiceVault& /*vault*/, const std::string& meeting_id,
                       const std::string& speaker_key) {
  auto row = QARN_TRY(speaker_in(conn, meeting_id, speaker_key));
  // Nobody's voice: nothing of it may be kept or matched again.
  QARN_CHECK(conn.execute("DELETE FROM voice_samples WHERE meeting_id = ?1 AND cluster_key = ?2",
                          {meeting_id, speaker_key}));
  QARN_CHECK(voiceprints::delete_cluster_embedding_in(conn, meeting_id, speaker_key));
  row.person_id.reset();
  row.state = repo::SpeakerState::Rejected;
  QARN_CHECK(repo::SpeakerRepo::upsert_in(conn, row));
  return settle_questions_in(conn, meeting_id, speaker_key);
}

Result<void> settle_questions_in(Conn& conn, std::string_view meeting_id, std::string_view speaker_key) {
  QARN_CHECK(conn.execute(
      "UPDATE questions SET state = 'answered' WHERE meeting_id = ?1 AND speaker_key = ?2 AND state = 'open'",
      {meeting_id, speaker_key}));
  return {};
}

}  // namespace qarn_core::naming
