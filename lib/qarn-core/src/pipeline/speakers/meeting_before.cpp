#include "pipeline/speakers/meeting_before.hpp"

#include <fmt/format.h>

#include "pipeline/speakers/keys.hpp"
#include "pipeline/speakers/speaker_rows.hpp"
#include "pipeline/speakers/spans.hpp"
#include "qarn_core/repo/people.hpp"

namespace qarn_core::pipeline::speakers {
namespace {

bool is_settled(repo::SpeakerState state) {
  return state == repo::SpeakerState::Confirmed || state == repo::SpeakerState::Rejected;
}

// The row's identity and whether anybody it names keeps no voice.
Result<Earlier> earlier_of(Conn& conn, const repo::SpeakerRow& row) {
  Earlier earlier;
  if (row.identity_id) earlier.identity = QARN_TRY(earlier_identity(conn, *row.identity_id));
  if (row.person_id) earlier.voice_off = QARN_TRY(voice_kept_off(conn, *row.person_id));
  const bool identity_person = earlier.identity && earlier.identity->person_id;
  if (!earlier.voice_off && identity_person) {
    earlier.voice_off = QARN_TRY(voice_kept_off(conn, *earlier.identity->person_id));
  }
  return earlier;
}

Result<void> read_holds(Conn& conn, std::string_view meeting_id, MeetingBefore& before) {
  QARN_CHECK(conn.each("SELECT speaker_key FROM meeting_speakers WHERE meeting_id = ?1 AND voice_hold = 1",
                       {meeting_id}, [&](const Row& row) { before.hold_keys.insert(row.text(0)); }));
  return conn.each("SELECT track_kind FROM meeting_voice_holds WHERE meeting_id = ?1", {meeting_id},
                   [&](const Row& row) {
                     // A kind this build does not know holds no track it runs.
                     auto kind = repo::track_kind_from_text(row.text(0));
                     if (kind) before.keys.held_prefixes.insert(std::string(key_prefix(*kind)));
                   });
}

Result<void> gather_known_keys(Conn& conn, std::string_view meeting_id, MeetingBefore& before) {
  auto& known = before.keys.known_keys;
  for (const auto& row : before.rows) known.push_back(row.speaker_key);
  for (const auto& [key, spans] : before.keys.earlier_spans) known.push_back(key);
  for (const auto& question : before.questions) known.push_back(question.speaker_key);
  for (const auto& word : before.words) {
    if (word.speaker_key) known.push_back(*word.speaker_key);
  }
  return conn.each("SELECT speaker_key FROM cluster_embeddings WHERE meeting_id = ?1", {meeting_id},
                   [&](const Row& row) { known.push_back(row.text(0)); });
}

}  // namespace

Result<MeetingBefore> read_meeting_before(Conn& conn, std::string_view meeting_id) {
  auto meeting = QARN_TRY(repo::MeetingRepo::get_in(conn, meeting_id));
  if (!meeting) return fail(Error::not_found(fmt::format("meeting {}", meeting_id)));
  MeetingBefore before;
  before.meeting = std::move(*meeting);
  const std::string id(meeting_id);
  auto owner = QARN_TRY(repo::PeopleRepo::owner_in(conn));
  if (owner) before.library_owner = owner->id;
  before.rows = QARN_TRY(repo::SpeakerRepo::for_meeting_in(conn, id));
  before.questions = QARN_TRY(repo::QuestionRepo::for_meeting_in(conn, id));
  before.words = QARN_TRY(repo::TranscriptRepo::words_in(conn, meeting_id));

  EarlierKeys& keys = before.keys;
  for (const auto& row : before.rows) {
    Earlier earlier = QARN_TRY(earlier_of(conn, row));
    if (earlier.voice_off) keys.voice_off.insert(row.speaker_key);
    before.earlier.emplace(row.speaker_key, std::move(earlier));
    if (is_settled(row.state)) before.settled.insert(row.speaker_key);
    if (row.state == repo::SpeakerState::Rejected) before.rejected.insert(row.speaker_key);
    if (row.state != repo::SpeakerState::Confirmed) continue;
    keys.confirmed.insert(row.speaker_key);
    if (row.person_id && QARN_TRY(keeps_voice(conn, *row.person_id))) {
      keys.kept_confirmed.insert(row.speaker_key);
    }
  }
  for (const auto& question : before.questions) {
    if (question.state != repo::QuestionState::Open) before.answered.insert(question.speaker_key);
  }
  keys.earlier_spans = QARN_TRY(read_spans(conn, meeting_id));
  QARN_CHECK(gather_known_keys(conn, meeting_id, before));
  QARN_CHECK(read_holds(conn, meeting_id, before));

  keys.protected_keys = before.settled;
  keys.protected_keys.insert(keys.voice_off.begin(), keys.voice_off.end());
  keys.protected_keys.insert(before.hold_keys.begin(), before.hold_keys.end());
  return before;
}

}  // namespace qarn_core::pipeline::speakers
