#include "qarn_core/repo/questions.hpp"

#include <fmt/core.h>

#include "qarn_core/library/ulid.hpp"
#include "qarn_core/repo/column.hpp"
#include "qarn_core/text/text.hpp"

namespace qarn_core::repo {
namespace {

constexpr qarn_support::EnumTable<QuestionState, 3> kQuestionStates{
    "QuestionState",
    {{QuestionState::Open, "open"}, {QuestionState::Answered, "answered"}, {QuestionState::Skipped, "skipped"}}};

// The one person whose trimmed name equals `name` ignoring ASCII case; none
// when nobody or several people have that name, since a guess between
// namesakes would be a coin toss.
Result<std::optional<std::string>> only_person_named(Conn& conn, std::string_view name) {
  std::optional<std::string> found;
  int matches = 0;
  QARN_CHECK(conn.each("SELECT id, name FROM people", {}, [&](const Row& row) {
    if (!iequals_ascii(trim(row.text(1)), name)) return;
    ++matches;
    found = row.text(0);
  }));
  if (matches != 1) return std::optional<std::string>{};
  return found;
}

}  // namespace

std::string_view to_text(QuestionState state) { return kQuestionStates.text(state); }

Result<QuestionState> question_state_from_text(std::string_view text) { return kQuestionStates.parse(text); }

Result<Question> Question::from_row(const Row& row) {
  // Fallible columns are read before the record is built: returning from
  // inside a braced initializer leaks the members already made (g++ 12).
  auto meeting_id = QARN_TRY(text_column(row, 1));
  auto speaker_key = QARN_TRY(text_column(row, 2));
  auto state = QARN_TRY(enum_column(row, 5, question_state_from_text));
  return Question{
      .id = row.text(0),
      .meeting_id = std::move(meeting_id),
      .speaker_key = std::move(speaker_key),
      .guess_person_id = row.opt_text(3),
      .rank = row.real(4),
      .state = std::move(state),
      .created_at = row.opt_int64(6),
  };
}

Result<std::vector<Question>> QuestionRepo::for_meeting(const std::string& meeting_id) const {
  return db_.with_conn([&](Conn& conn) { return for_meeting_in(conn, meeting_id); });
}

Result<std::vector<Question>> QuestionRepo::list_open_spoken() const {
  return db_.with_conn([](Conn& conn) {
    return conn.query_all(fmt::format("SELECT {} FROM questions q WHERE q.state = 'open' AND EXISTS ( "
                                      "SELECT 1 FROM words w WHERE w.meeting_id = q.meeting_id "
                                      "AND w.speaker_key = q.speaker_key) ORDER BY q.rank DESC, q.id",
                                      kQuestionColumns),
                          {}, Question::from_row);
  });
}

Result<std::optional<EvidenceGuess>> QuestionRepo::suggest_from_evidence(const std::string& meeting_id,
                                                                         const std::string& speaker_key,
                                                                         std::string_view stated_name) const {
  return db_.with_conn(
      [&](Conn& conn) { return suggest_from_evidence_in(conn, meeting_id, speaker_key, stated_name); });
}

Result<std::vector<Question>> QuestionRepo::for_meeting_in(Conn& conn, const std::string& meeting_id) {
  return conn.query_all(
      fmt::format("SELECT {} FROM questions WHERE meeting_id = ?1 ORDER BY rank DESC, id", kQuestionColumns),
      {meeting_id}, Question::from_row);
}

Result<std::optional<Question>> QuestionRepo::get_in(Conn& conn, const std::string& id) {
  return conn.query_opt(fmt::format("SELECT {} FROM questions WHERE id = ?1", kQuestionColumns), {id},
                        Question::from_row);
}

Result<Question> QuestionRepo::create_in(Conn& conn, const NewQuestion& question) {
  Question created{
      .id = new_id(),
      .meeting_id = question.meeting_id,
      .speaker_key = question.speaker_key,
      .guess_person_id = question.guess_person_id,
      .rank = question.rank,
      .state = QuestionState::Open,
      .created_at = question.created_at,
  };
  QARN_CHECK(conn.execute(
      "INSERT INTO questions (id, meeting_id, speaker_key, guess_person_id, rank, state, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, 'open', ?6)",
      {created.id, created.meeting_id, created.speaker_key, created.guess_person_id, created.rank,
       question.created_at}));
  return created;
}

Result<bool> QuestionRepo::set_state_in(Conn& conn, const std::string& id, QuestionState state) {
  return QARN_TRY(conn.execute("UPDATE questions SET state = ?2 WHERE id = ?1", {id, to_text(state)})) > 0;
}

Result<bool> QuestionRepo::set_guess_if_empty_in(Conn& conn, const std::string& id, const std::string& person_id) {
  return QARN_TRY(conn.execute("UPDATE questions SET guess_person_id = ?2 "
                               "WHERE id = ?1 AND guess_person_id IS NULL AND state = 'open'",
                               {id, person_id})) > 0;
}

Result<std::optional<EvidenceGuess>> QuestionRepo::suggest_from_evidence_in(Conn& conn,
                                                                            const std::string& meeting_id,
                                                                            const std::string& speaker_key,
                                                                            std::string_view stated_name) {
  constexpr std::optional<EvidenceGuess> kNoGuess;
  auto name = trim(stated_name);
  if (name.empty()) return kNoGuess;
  auto person = QARN_TRY(only_person_named(conn, name));
  if (!person) return kNoGuess;

  for (const auto& q : QARN_TRY(for_meeting_in(conn, meeting_id))) {
    if (q.speaker_key != speaker_key || q.guess_person_id || q.state != QuestionState::Open) continue;
    // The update re-checks both conditions, so a writer on another connection
    // that filled the guess or closed the question since the read wins.
    if (!QARN_TRY(set_guess_if_empty_in(conn, q.id, *person))) return kNoGuess;
    return std::optional(EvidenceGuess{.question_id = q.id, .person_id = *person});
  }
  return kNoGuess;
}

}  // namespace qarn_core::repo
