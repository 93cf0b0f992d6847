// What an agent writes about people: a person's role, organisation and facts,
// and the name a speaker gave for themselves, which may become the guess of
// that speaker's naming question. Nothing here is final for the user: facts
// can be withdrawn and a guess waits for the user's answer.
#include <fmt/core.h>

#include <algorithm>

#include "qarn_core/repo/facts.hpp"
#include "qarn_core/repo/questions.hpp"
#include "qarn_mcp/store/routines.hpp"
#include "qarn_mcp/store/store.hpp"
#include "qarn_support/text.hpp"

namespace qarn_mcp::store {
namespace {

using qarn_core::Conn;
using qarn_core::repo::FactRepo;
using qarn_core::repo::PeopleRepo;

// The update with every id in its stored form, after every check passed.
struct CheckedUpdate {
  std::string person_id;
  std::vector<qarn_core::repo::NewPersonFact> facts;
  std::vector<std::string> retract_ids;
};

// All writes of one update in one transaction: a failure part-way leaves the
// role and every fact as they were, so the agent can simply try again.
qarn_core::Result<void> write_update(Conn& conn, const PersonUpdate& update, const CheckedUpdate& checked,
                                     const std::string& agent) {
  if (update.role || update.org)
    QARN_CHECK(PeopleRepo::set_role_org_in(conn, checked.person_id, update.role, update.org, agent));
  for (const auto& fact : checked.facts) QARN_CHECK(FactRepo::create_in(conn, fact));
  for (const auto& id : checked.retract_ids) QARN_CHECK(FactRepo::retract_by_in(conn, id, agent));
  return {};
}

}  // namespace

Result<PersonView> CoreStore::update_person(std::string_view agent, const PersonUpdate& update) const {
  const std::string author(agent);
  CheckedUpdate checked{.person_id = normalize_id(update.person_id)};
  if (!QARN_TRY(PeopleRepo(*db_).get(checked.person_id)))
    return std::unexpected(person_not_found(checked.person_id));
  for (const auto& fact : update.add_facts) {
    const std::string meeting_id = normalize_id(fact.meeting_id);
    QARN_CHECK(meeting(meeting_id));
    checked.facts.push_back({.person_id = checked.person_id,
                             .text = fact.text,
                             .meeting_id = meeting_id,
                             .source_ms = fact.source_ms,
                             .state = qarn_core::repo::FactState::from_text(fact.state),
                             .created_by = author});
  }
  const FactRepo facts(*db_);
  for (const auto& given : update.retract_fact_ids) {
    std::string id = normalize_id(given);
    auto fact = QARN_TRY(facts.get(id));
    if (!fact || fact->person_id != checked.person_id)
      return std::unexpected(StoreError::not_found(
          fmt::format("This person has no fact with the id {}. get_person lists their facts.", id)));
    checked.retract_ids.push_back(std::move(id));
  }

  QARN_CHECK(db_->with_tx([&](Conn& conn) { return write_update(conn, update, checked, author); }));
  return get_person(checked.person_id);
}

Result<EvidenceResult> CoreStore::propose_speaker_evidence(std::string_view agent, const EvidenceInput& input) const {
  const std::string meeting_id = normalize_id(input.meeting_id);
  QARN_CHECK(meeting(meeting_id));
  const std::string key(qarn_support::trim(input.speaker_key));
  if (!QARN_TRY(qarn_core::repo::SpeakerRepo(*db_).get(meeting_id, key))) {
    const auto turns = QARN_TRY(qarn_core::repo::TranscriptRepo(*db_).turns(meeting_id));
    const bool spoken = std::any_of(turns.begin(), turns.end(), [&](const qarn_core::repo::Turn& turn) {
      return turn.speaker_key.value_or("unknown") == key;
    });
    if (!spoken)
      return std::unexpected(StoreError::invalid(
          fmt::format("This meeting has no speaker {}. get_meeting lists the speaker keys.", key)));
  }

  auto evidence = QARN_TRY(qarn_core::repo::SpeakerEvidenceRepo(*db_).create({.meeting_id = meeting_id,
                                                                              .speaker_key = key,
                                                                              .person_name = input.person_name,
                                                                              .quote = input.quote,
                                                                              .source_ms = input.source_ms,
                                                                              .created_by = std::string(agent)}));
  auto guess =
      QARN_TRY(qarn_core::repo::QuestionRepo(*db_).suggest_from_evidence(meeting_id, key, input.person_name));
  EvidenceResult result{.id = std::move(evidence.id)};
  if (guess) {
    result.question_id = std::move(guess->question_id);
    result.guess_person_id = std::move(guess->person_id);
  }
  return result;
}

}  // namespace qarn_mcp::store
