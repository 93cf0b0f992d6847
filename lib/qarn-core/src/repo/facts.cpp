#include "qarn_core/repo/facts.hpp"

#include <fmt/core.h>

#include "qarn_core/library/ulid.hpp"
#include "qarn_core/repo/column.hpp"
#include "qarn_core/text/text.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_core/text/unicode.hpp"

namespace qarn_core::repo {
namespace {

constexpr std::array<std::string_view, 3> kStateTexts = {"confirmed", "high", "retracted"};

}  // namespace

FactState FactState::from_text(std::string_view text) {
  for (std::size_t i = 0; i < kStateTexts.size(); ++i)
    if (kStateTexts[i] == text) return FactState(static_cast<Kind>(i));
  FactState other(Other);
  other.other_ = std::string(text);
  return other;
}

std::string_view FactState::text() const { return kind_ == Other ? std::string_view(other_) : kStateTexts[kind_]; }

Result<PersonFact> PersonFact::fact_from_row(const Row& row) {
  return PersonFact{
      .id = row.text(0),
      .person_id = row.text(1),
      .text = row.text(2),
      .meeting_id = row.opt_text(3),
      .source_ms = row.opt_int64(4),
      .state = FactState::from_text(QARN_TRY(text_column(row, 5))),
      .created_by = row.opt_text(6),
      .created_at = row.opt_int64(7),
      .retracted_by = row.opt_text(8),
  };
}

Result<std::vector<PersonFact>> FactRepo::for_person(const std::string& person_id, bool include_retracted) const {
  return db_.with_conn([&](Conn& conn) {
    return conn.query_all(fmt::format("SELECT {} FROM person_facts WHERE person_id = ?1 "
                                      "AND (?2 OR state <> 'retracted') ORDER BY created_at, id",
                                      kFactColumns),
                          {person_id, include_retracted}, PersonFact::fact_from_row);
  });
}

Result<std::optional<PersonFact>> FactRepo::get(const std::string& id) const {
  return db_.with_conn([&](Conn& conn) {
    return conn.query_opt(fmt::format("SELECT {} FROM person_facts WHERE id = ?1", kFactColumns), {id},
                          PersonFact::fact_from_row);
  });
}

Result<PersonFact> FactRepo::create(const NewPersonFact& fact) const {
  return db_.with_conn([&](Conn& conn) { return create_in(conn, fact); });
}

Result<PersonFact> FactRepo::create_in(Conn& conn, const NewPersonFact& fact) {
  const std::string text = clean_line(fact.text);
  if (trim(text).empty()) return fail(Error::invalid("a fact needs text"));
  if (fact.state.kind() == FactState::Other) return fail(Error::invalid("unknown fact state"));
  PersonFact created{
      .id = new_id(),
      .person_id = fact.person_id,
      .text = text,
      .meeting_id = fact.meeting_id,
      .source_ms = fact.source_ms,
      .state = fact.state,
      .created_by = fact.created_by,
      .created_at = now_ms(),
  };
  QARN_CHECK(conn.execute(
      "INSERT INTO person_facts (id, person_id, text, meeting_id, source_ms, state, created_by, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
      {created.id, created.person_id, created.text, created.meeting_id, created.source_ms, created.state.text(),
       created.created_by, created.created_at}));
  return created;
}

Result<void> FactRepo::retract_by(const std::string& id, const std::optional<std::string>& by) const {
  return db_.with_conn([&](Conn& conn) { return retract_by_in(conn, id, by); });
}

Result<void> FactRepo::retract_by_in(Conn& conn, const std::string& id, const std::optional<std::string>& by) {
  auto changed =
      QARN_TRY(conn.execute("UPDATE person_facts SET state = 'retracted', retracted_by = ?2 WHERE id = ?1", {id, by}));
  if (changed == 0) return fail(Error::not_found(fmt::format("fact {}", id)));
  return {};
}

Result<SpeakerEvidence> SpeakerEvidenceRepo::create(const NewSpeakerEvidence& evidence) const {
  SpeakerEvidence created{
      .id = new_id(),
      .meeting_id = evidence.meeting_id,
      .speaker_key = evidence.speaker_key,
      .person_name = evidence.person_name,
      .quote = evidence.quote,
      .source_ms = evidence.source_ms,
      .created_by = evidence.created_by,
      .created_at = now_ms(),
  };
  QARN_CHECK(db_.with_conn([&](Conn& conn) {
    return conn.execute(
        "INSERT INTO speaker_evidence (id, meeting_id, speaker_key, person_name, quote, source_ms, created_by, "
        "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        {created.id, created.meeting_id, created.speaker_key, created.person_name, created.quote, created.source_ms,
         created.created_by, created.created_at});
  }));
  return created;
}

}  // namespace qarn_core::repo
