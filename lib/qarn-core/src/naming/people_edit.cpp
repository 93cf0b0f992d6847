// A person's edit and the merge of two people into one.
#include <fmt/core.h>

#include "naming/people_rows.hpp"
#include "qarn_core/naming/people.hpp"
#include "qarn_core/text/text.hpp"
#include "qarn_core/text/unicode.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_core/voiceprints/upkeep.hpp"

namespace qarn_core::naming {
namespace {

using OptionalText = std::optional<std::string>;

// A given text is cleaned of control characters (`clean_line` for a field
// of one line, `clean_lines` for a note) and trimmed, and a blank one clears
// the field.
OptionalText edited(const OptionalText& given, const OptionalText& stored,
                    std::string (*clean)(std::string_view) = clean_line) {
  if (!given) return stored;
  const std::string cleaned = clean(*given);
  const auto trimmed = trim(cleaned);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Everything that names the dropped person by id, except what the voice
// vault moves: speakers, question guesses, identity changes and facts; then
// tasks, whose change of person is an edit of the task.
constexpr const char* kRepointSql[] = {
    "UPDATE meeting_speakers SET person_id = ?2 WHERE person_id = ?1",
    "UPDATE questions SET guess_person_id = ?2 WHERE guess_person_id = ?1",
    "UPDATE identity_changes SET to_person_id = ?2 WHERE to_person_id = ?1",
    "UPDATE person_facts SET person_id = ?2 WHERE person_id = ?1",
};
constexpr const char* kRepointTasksSql[] = {
    "UPDATE follow_ups SET owner_person_id = ?2, updated_at = ?3 WHERE owner_person_id = ?1",
    "UPDATE follow_ups SET for_person_id = ?2, updated_at = ?3 WHERE for_person_id = ?1",
};

}  // namespace

Result<repo::Person> update_person(const Db& db, const voiceprints::VoiceVault& /*vault*/,
                                  const std::string& person_id, const PersonPatch& patch) {
  return db.with_tx([&](Conn& conn) -> Result<repo::Person> {
    const auto stored = QARN_TRY(person_in(conn, person_id));
    const std::int64_t now = now_ms();

    std::string name = stored.name;
    if (patch.name) name = QARN_TRY(repo::checked_name(*patch.name, kNeedsName));
    QARN_CHECK(conn.execute(
        "UPDATE people SET name = ?2, role = ?3, org = ?4, consent_note = ?5, updated_at = ?6, updated_by = NULL "
        "WHERE id = ?1",
        {person_id, name, edited(patch.role, stored.role), edited(patch.org, stored.org),
         edited(patch.consent_note, stored.consent_note, clean_lines), now}));
    if (patch.keep_voice && *patch.keep_voice != stored.keep_voice)
      QARN_CHECK(voiceprints::set_keep_voice_in(conn, person_id, *patch.keep_voice, now));
    return person_in(conn, person_id);
  });
}

Result<void> merge_people(const Db& db, const voiceprints::VoiceVault& /*vault*/, const std::string& keep_id,
                          const std::string& drop_id) {
  if (keep_id == drop_id) return fail(Error::invalid(std::string(kPickTwoPeople)));
  return db.with_tx([&](Conn& conn) -> Result<void> {
    const auto kept = QARN_TRY(person_in(conn, keep_id));
    const auto dropped = QARN_TRY(person_in(conn, drop_id));
    if (dropped.is_owner) return fail(Error::invalid(std::string(kCannotMergeYourself)));
    const std::int64_t now = now_ms();

    // The merged person keeps voice data only when both agreed to it.
    if (kept.keep_voice && !dropped.keep_voice)
      QARN_CHECK(voiceprints::set_keep_voice_in(conn, keep_id, false, now));
    QARN_CHECK(voiceprints::merge_person_in(conn, drop_id, keep_id));
    for (const char* sql : kRepointSql) QARN_CHECK(conn.execute(sql, {drop_id, keep_id}));
    for (const char* sql : kRepointTasksSql) QARN_CHECK(conn.execute(sql, {drop_id, keep_id, now}));

    QARN_CHECK(conn.execute(
        "UPDATE people SET role = COALESCE(role, ?2), org = COALESCE(org, ?3), updated_at = ?4 WHERE id = ?1",
        {keep_id, dropped.role, dropped.org, now}));
    QARN_CHECK(conn.execute("DELETE FROM people WHERE id = ?1", {drop_id}));
    return {};
  });
}

}  // namespace qarn_core::naming
