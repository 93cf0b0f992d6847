// The naming core: ties a speaker to a person, shared by naming answers and
// renames. Every step writes inside the caller's transaction, so an error
// anywhere leaves nothing of the naming behind.
#include <set>

#include <fmt/core.h>

#include "naming/answer_plan.hpp"
#include "naming/answer_speaker.hpp"
#include "qarn_core/db/json_text.hpp"
#include "qarn_core/library/ulid.hpp"
#include "qarn_core/naming/answer.hpp"
#include "qarn_core/naming/links.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_core/voiceprints/upkeep.hpp"

namespace qarn_core::naming {
namespace {

using repo::SpeakerState;

// How the named speaker's identity relates to the person being named.
enum class Link { None, Unlinked, Own, Foreign };

Error person_not_found(const std::string& id) { return Error::not_found(fmt::format("person {}", id)); }

Result<repo::Person> existing_person(Conn& conn, const std::string& id) {
  auto person = QARN_TRY(repo::PeopleRepo::get_in(conn, id));
  if (!person) return fail(person_not_found(id));
  return std::move(*person);
}

Result<repo::Person> person_of(Conn& conn, const Answer& answer, const std::optional<std::string>& guess,
                               std::int64_t now) {
  if (std::holds_alternative<Answer::AcceptGuess>(answer.choice)) {
    if (!guess) return fail(Error::invalid(std::string(kNoSuggestion)));
    return existing_person(conn, *guess);
  }
  if (const auto* given = std::get_if<Answer::Person>(&answer.choice)) return existing_person(conn, given->id);
  if (const auto* fresh = std::get_if<Answer::NewPerson>(&answer.choice))
    return repo::PeopleRepo::create_in(conn, repo::NewPerson{.name = fresh->name}, now);
  return fail(Error::invalid(std::string(kNotAName)));
}

Link link_of(const std::optional<Ident>& identity, const repo::Person& person) {
  if (!identity) return Link::None;
  if (!identity->person_id) return Link::Unlinked;
  return *identity->person_id == person.id ? Link::Own : Link::Foreign;
}

// Samples of this speaker go unless they belong to the person or to the
// identity that now means the person; storing a new sample replaces them all.
Result<void> clear_speaker_samples(Conn& conn, const std::string& meeting_id, const std::string& speaker_key,
                                   const repo::Person& person, const std::optional<Ident>& identity, Link link,
                                   bool storing) {
  if (storing) {
    QARN_CHECK(conn.execute("DELETE FROM voice_samples WHERE meeting_id = ?1 AND cluster_key = ?2",
                            {meeting_id, speaker_key}));
    return {};
  }
  const std::string kept_identity = (link == Link::Unlinked || link == Link::Own) ? identity->id : std::string();
  QARN_CHECK(conn.execute("DELETE FROM voice_samples WHERE meeting_id = ?1 AND cluster_key = ?2 AND NOT (owner_kind "
                          "= 'person' AND owner_id = ?3) AND NOT (owner_kind = 'identity' AND owner_id = ?4)",
                          {meeting_id, speaker_key, person.id, kept_identity}));
  return {};
}

// A speaker that had a decided name and now gets another person's: work done
// under the earlier name must be corrected.
Result<void> record_change(Conn& conn, const repo::SpeakerRow& before, const repo::Person& person,
                           const std::string& meeting_id, std::int64_t now) {
  const bool decided = before.state == SpeakerState::Owner || before.state == SpeakerState::Auto ||
                       before.state == SpeakerState::Confirmed;
  if (!decided || !before.person_id || *before.person_id == person.id) return {};
  auto earlier = QARN_TRY(repo::PeopleRepo::get_in(conn, *before.person_id));
  std::optional<std::string> label;
  if (earlier) label = earlier->name;
  QARN_CHECK(conn.execute("INSERT INTO identity_changes (id, identity_or_person, from_label, to_person_id, "
                          "meeting_ids, created_at, notified_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, NULL)",
                          {new_id(), *before.person_id, label, person.id, to_json_string_array({meeting_id}), now}));
  return {};
}

// The user vouched for the voice, so a consent hold no longer applies; a
// person who keeps no voice loses the cached one instead.
Result<void> settle_voice(Conn& conn, const std::string& meeting_id, const std::string& speaker_key,
                          const repo::Person& person) {
  if (person.keep_voice) {
    QARN_CHECK(conn.execute("UPDATE meeting_speakers SET voice_hold = 0 WHERE meeting_id = ?1 AND speaker_key = ?2",
                            {meeting_id, speaker_key}));
    return {};
  }
  QARN_CHECK(voiceprints::delete_cluster_embedding_in(conn, meeting_id, speaker_key));
  return {};
}

}  // namespace

Result<AnswerOutcome> name_in(Conn& conn, const voiceprints::VoiceVault& vault, const std::string& meeting_id,
                              const std::string& speaker_key, const Answer& answer,
                              const std::optional<std::string>& guess, bool force) {
  const auto before = QARN_TRY(speaker_in(conn, meeting_id, speaker_key));
  const std::int64_t now = now_ms();
  const auto person = QARN_TRY(person_of(conn, answer, guess, now));
  std::optional<Ident> identity;
  if (before.identity_id) identity = QARN_TRY(identity_of(conn, *before.identity_id));
  const Link link = link_of(identity, person);

  auto plan = QARN_TRY(plan_sample(conn, vault, meeting_id, speaker_key, person, force, now));
  if (const auto* refused = std::get_if<Plan::Refused>(&plan.what))
    return AnswerOutcome{AnswerOutcome::ProbableWrongName{refused->best_similarity}};
  const auto* store = std::get_if<Plan::Store>(&plan.what);

  QARN_CHECK(clear_speaker_samples(conn, meeting_id, speaker_key, person, identity, link, store != nullptr));
  std::set<std::string> named_meetings{meeting_id};
  if (link == Link::Unlinked) {
    QARN_CHECK(voiceprints::link_identity_in(conn, identity->id, person.id));
    QARN_CHECK(voiceprints::reown_identity_samples_in(conn, identity->id, person.id));
    QARN_CHECK(relabel_others(conn, *identity, person, meeting_id, speaker_key, now, named_meetings));
  }
  if (store) QARN_CHECK(vault.store_spec_in(conn, store->sample, store->speech_ms, store->space));
  QARN_CHECK(voiceprints::enforce_sample_cap_in(conn, person.id));

  repo::SpeakerRow named = before;
  named.person_id = person.id;
  named.state = SpeakerState::Confirmed;
  // The identity means somebody else, so it must not follow this speaker.
  if (link == Link::Foreign) named.identity_id.reset();
  QARN_CHECK(repo::SpeakerRepo::upsert_in(conn, named));
  QARN_CHECK(record_change(conn, before, person, meeting_id, now));
  QARN_CHECK(settle_voice(conn, meeting_id, speaker_key, person));
  QARN_CHECK(settle_questions_in(conn, meeting_id, speaker_key));

  return AnswerOutcome{AnswerOutcome::Named{person.id, std::vector<std::string>(named_meetings.begin(),
                                                                                named_meetings.end()),
                                            store != nullptr}};
}

}  // namespace qarn_core::naming
