// Deleting a person: their speakers become anonymous voices again and what
// only described them goes with them.
#include <string>
#include <vector>

#include "naming/people_rows.hpp"
#include "qarn_core/naming/people.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_core/voiceprints/identities.hpp"
#include "qarn_core/voiceprints/upkeep.hpp"

namespace qarn_core::naming {
namespace {

struct TheirSpeaker {
  std::string meeting_id;
  std::string speaker_key;
  bool direct = false;  // assigned to the person, not only carrying their identity
};

Result<std::vector<TheirSpeaker>> speakers_of(Conn& conn, const std::string& person_id) {
  return conn.query_all(
      "SELECT meeting_id, speaker_key, COALESCE(person_id = ?1, 0) FROM meeting_speakers WHERE person_id = ?1 "
      "OR identity_id IN (SELECT id FROM identities WHERE person_id = ?1) ORDER BY meeting_id, speaker_key",
      {person_id}, [](const Row& row) { return TheirSpeaker{row.text(0), row.text(1), row.boolean(2)}; });
}

// A speaker that was the person becomes an unnamed voice of its own, under
// the next free label, so it is asked about again rather than lost.
Result<void> make_anonymous(Conn& conn, const TheirSpeaker& speaker, std::int64_t now) {
  QARN_CHECK(conn.execute(
      "UPDATE meeting_speakers SET person_id = NULL, identity_id = NULL, state = 'unknown' "
      "WHERE meeting_id = ?1 AND speaker_key = ?2",
      {speaker.meeting_id, speaker.speaker_key}));
  const auto label = QARN_TRY(voiceprints::VoiceVault::next_free_unknown_label_in(conn));
  const auto identity = QARN_TRY(voiceprints::mint_identity(conn, label, speaker.meeting_id, speaker.speaker_key, now));
  QARN_CHECK(conn.execute("UPDATE meeting_speakers SET identity_id = ?3 WHERE meeting_id = ?1 AND speaker_key = ?2",
                          {speaker.meeting_id, speaker.speaker_key, identity.id}));
  return {};
}

// A task's kind follows its owner's row: with the person gone, a task they
// owed the user would read as the user's own. So open ones block the delete
// (the user hands them on or closes them); closed ones go with the person.
// The user's tasks for the person stay the user's, for nobody in particular.
Result<void> settle_tasks(Conn& conn, const std::string& person_id, std::int64_t now) {
  const bool owes = QARN_TRY(conn.query_int64(
      "SELECT EXISTS (SELECT 1 FROM follow_ups WHERE owner_person_id = ?1 AND state = 'open')", {person_id}));
  if (owes) return fail(Error::invalid(std::string(kStillOwesTasks)));
  QARN_CHECK(conn.execute("DELETE FROM follow_ups WHERE owner_person_id = ?1", {person_id}));
  QARN_CHECK(conn.execute("UPDATE follow_ups SET for_person_id = NULL, updated_at = ?2 WHERE for_person_id = ?1",
                          {person_id, now}));
  return {};
}

}  // namespace

Result<void> delete_person(const Db& db, const voiceprints::VoiceVault& /*vault*/, const std::string& person_id) {
  return db.with_tx([&](Conn& conn) -> Result<void> {
    QARN_CHECK(person_in(conn, person_id));
    const std::int64_t now = now_ms();
    QARN_CHECK(settle_tasks(conn, person_id, now));

    const auto speakers = QARN_TRY(speakers_of(conn, person_id));
    QARN_CHECK(voiceprints::delete_person_in(conn, person_id));
    QARN_CHECK(voiceprints::unlink_identities_in(conn, person_id));
    for (const auto& speaker : speakers) {
      if (speaker.direct) {
        QARN_CHECK(make_anonymous(conn, speaker, now));
      } else {
        QARN_CHECK(conn.execute(
            "UPDATE meeting_speakers SET identity_id = NULL WHERE meeting_id = ?1 AND speaker_key = ?2",
            {speaker.meeting_id, speaker.speaker_key}));
      }
    }

    QARN_CHECK(conn.execute("UPDATE questions SET guess_person_id = NULL WHERE guess_person_id = ?1", {person_id}));
    QARN_CHECK(conn.execute("DELETE FROM identity_changes WHERE to_person_id = ?1", {person_id}));
    QARN_CHECK(conn.execute("DELETE FROM person_facts WHERE person_id = ?1", {person_id}));
    QARN_CHECK(conn.execute("DELETE FROM people WHERE id = ?1", {person_id}));
    return {};
  });
}

}  // namespace qarn_core::naming
