#include "qarn_core/naming/links.hpp"

#include <utility>
#include <vector>

#include "qarn_core/db/json_text.hpp"
#include "qarn_core/library/ulid.hpp"
#include "qarn_core/naming/answer.hpp"
#include "qarn_core/repo/speakers.hpp"

namespace qarn_core::naming {

Result<std::optional<Ident>> identity_of(Conn& conn, std::string_view identity_id) {
  return conn.query_opt("SELECT label, person_id FROM identities WHERE id = ?1", {identity_id}, [&](const Row& row) {
    return Ident{std::string(identity_id), row.opt_text(0), row.opt_text(1)};
  });
}

Result<void> relabel_others(Conn& conn, const Ident& identity, const repo::Person& person, std::string_view meeting_id,
                            std::string_view speaker_key, std::int64_t now, std::set<std::string>& named_meetings) {
  // Read whole before the first update, which changes what the query selects.
  const auto others = QARN_TRY(conn.query_all(
      "SELECT meeting_id, speaker_key FROM meeting_speakers WHERE identity_id = ?1 AND state IN ('unknown', "
      "'suggested') AND NOT (meeting_id = ?2 AND speaker_key = ?3) ORDER BY meeting_id, speaker_key",
      {identity.id, meeting_id, speaker_key},
      [](const Row& row) { return std::pair<std::string, std::string>(row.text(0), row.text(1)); }));

  // Nobody decided these speakers, so they become automatic names, which the
  // user can still undo.
  const auto state = repo::to_text(person.is_owner ? repo::SpeakerState::Owner : repo::SpeakerState::Auto);
  for (const auto& [meeting, key] : others) {
    QARN_CHECK(conn.execute("UPDATE meeting_speakers SET person_id = ?3, state = ?4 WHERE meeting_id = ?1 AND "
                            "speaker_key = ?2",
                            {meeting, key, person.id, state}));
    QARN_CHECK(settle_questions_in(conn, meeting, key));
    named_meetings.insert(meeting);
  }

  // The user said these voices are somebody else; the identity now names
  // this person, so it must not go on pointing at them.
  QARN_CHECK(conn.execute("UPDATE meeting_speakers SET identity_id = NULL WHERE identity_id = ?1          AND state "
                          "= 'confirmed' AND person_id IS NOT NULL AND person_id != ?2",
                          {identity.id, person.id}));

  const std::vector<std::string> meetings(named_meetings.begin(), named_meetings.end());
  QARN_CHECK(conn.execute("INSERT INTO identity_changes (id, identity_or_person, from_label, to_person_id, "
                          "meeting_ids, created_at, notified_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, NULL)",
                          {new_id(), identity.id, identity.label, person.id, to_json_string_array(meetings), now}));
  return {};
}

}  // namespace qarn_core::naming
