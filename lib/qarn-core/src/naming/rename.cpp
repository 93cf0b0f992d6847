#include "qarn_core/naming/rename.hpp"

#include "naming/answer_speaker.hpp"
#include "qarn_core/repo/people.hpp"
#include "qarn_core/repo/speakers.hpp"
#include "qarn_core/voiceprints/upkeep.hpp"

namespace qarn_core::naming {

Result<AnswerOutcome> rename_speaker(const Db& db, const voiceprints::VoiceVault& vault, const std::string& meeting_id,
                                     const std::string& speaker_key, const Answer& answer, bool force) {
  return db.with_tx([&](Conn& conn) -> Result<AnswerOutcome> {
    if (std::holds_alternative<Answer::Skip>(answer.choice)) return fail(Error::invalid(std::string(kNothingToSkip)));
    if (std::holds_alternative<Answer::NotAPerson>(answer.choice)) {
      QARN_CHECK(reject_in(conn, vault, meeting_id, speaker_key));
      return AnswerOutcome{AnswerOutcome::NotAPerson{}};
    }
    // Accepting the guess confirms whoever the speaker is now; a missing row
    // is reported by the naming itself.
    const auto row = QARN_TRY(repo::SpeakerRepo::get_in(conn, meeting_id, speaker_key));
    std::optional<std::string> guess;
    if (row && row->person_id) {
      const auto person = QARN_TRY(repo::PeopleRepo::get_in(conn, *row->person_id));
      if (person) guess = person->id;
    }
    return name_in(conn, vault, meeting_id, speaker_key, answer, guess, force);
  });
}

Result<void> undo_auto(const Db& db, const voiceprints::VoiceVault& /*vault*/, const std::string& meeting_id,
                       const std::string& speaker_key) {
  return db.with_tx([&](Conn& conn) -> Result<void> {
    auto row = QARN_TRY(speaker_in(conn, meeting_id, speaker_key));
    if (row.state != repo::SpeakerState::Owner && row.state != repo::SpeakerState::Auto)
      return fail(Error::invalid(std::string(kOnlyAutoUndone)));
    QARN_CHECK(voiceprints::retire_samples_in(conn, meeting_id, speaker_key));
    row.state = repo::SpeakerState::Suggested;
    return repo::SpeakerRepo::upsert_in(conn, row);
  });
}

}  // namespace qarn_core::naming
