#include "qarn_core/repo/speakers.hpp"

#include <fmt/core.h>

#include "qarn_core/db/json_text.hpp"
#include "qarn_core/repo/column.hpp"

namespace qarn_core::repo {
namespace {

constexpr qarn_support::EnumTable<SpeakerState, 7> kSpeakerStates{
    "SpeakerState",
    {{SpeakerState::Owner, "owner"},
     {SpeakerState::Auto, "auto"},
     {SpeakerState::Suggested, "suggested"},
     {SpeakerState::Confirmed, "confirmed"},
     {SpeakerState::Unknown, "unknown"},
     {SpeakerState::Rejected, "rejected"},
     {SpeakerState::Short, "short"}}};

}  // namespace

std::string_view to_text(SpeakerState state) { return kSpeakerStates.text(state); }

Result<SpeakerState> speaker_state_from_text(std::string_view text) { return kSpeakerStates.parse(text); }

Result<SpeakerRow> SpeakerRow::from_row(const Row& row) {
  // Fallible columns are read before the record is built: returning from
  // inside a braced initializer leaks the members already made (g++ 12).
  auto track_kind = QARN_TRY(opt_track_kind_column(row, 2));
  auto state = QARN_TRY(enum_column(row, 5, speaker_state_from_text));
  return SpeakerRow{
      .meeting_id = row.text(0),
      .speaker_key = row.text(1),
      .track_kind = track_kind,
      .person_id = row.opt_text(3),
      .identity_id = row.opt_text(4),
      .state = state,
      .score = row.opt_real(6),
      .margin = row.opt_real(7),
      .speech_ms = row.opt_int64(8),
  };
}

Result<std::vector<SpeakerRow>> SpeakerRepo::for_meeting(const std::string& meeting_id) const {
  return db_.with_conn([&](Conn& conn) { return for_meeting_in(conn, meeting_id); });
}

Result<std::vector<SpeakerRow>> SpeakerRepo::for_meetings(const std::vector<std::string>& meeting_ids) const {
  if (meeting_ids.empty()) return std::vector<SpeakerRow>{};
  return db_.with_conn([&](Conn& conn) {
    return conn.query_all(fmt::format("SELECT {} FROM meeting_speakers WHERE meeting_id IN "
                                      "(SELECT value FROM json_each(?1)) ORDER BY meeting_id, speaker_key",
                                      kSpeakerColumns),
                          {to_json_string_array(meeting_ids)}, SpeakerRow::from_row);
  });
}

Result<std::optional<SpeakerRow>> SpeakerRepo::get(const std::string& meeting_id,
                                                   const std::string& speaker_key) const {
  return db_.with_conn([&](Conn& conn) { return get_in(conn, meeting_id, speaker_key); });
}

Result<std::vector<SpeakerRow>> SpeakerRepo::for_meeting_in(Conn& conn, const std::string& meeting_id) {
  return conn.query_all(
      fmt::format("SELECT {} FROM meeting_speakers WHERE meeting_id = ?1 ORDER BY speaker_key", kSpeakerColumns),
      {meeting_id}, SpeakerRow::from_row);
}

Result<std::optional<SpeakerRow>> SpeakerRepo::get_in(Conn& conn, const std::string& meeting_id,
                                                      const std::string& speaker_key) {
  return conn.query_opt(
      fmt::format("SELECT {} FROM meeting_speakers WHERE meeting_id = ?1 AND speaker_key = ?2", kSpeakerColumns),
      {meeting_id, speaker_key}, SpeakerRow::from_row);
}

Result<void> SpeakerRepo::upsert_in(Conn& conn, const SpeakerRow& row) {
  std::optional<std::string_view> track_kind;
  if (row.track_kind) track_kind = to_text(*row.track_kind);
  QARN_CHECK(conn.execute(
      fmt::format("INSERT INTO meeting_speakers ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
                  "ON CONFLICT (meeting_id, speaker_key) DO UPDATE SET track_kind = excluded.track_kind, "
                  "person_id = excluded.person_id, identity_id = excluded.identity_id, state = excluded.state, "
                  "score = excluded.score, margin = excluded.margin, speech_ms = excluded.speech_ms",
                  kSpeakerColumns),
      {row.meeting_id, row.speaker_key, track_kind, row.person_id, row.identity_id, to_text(row.state), row.score,
       row.margin, row.speech_ms}));
  return {};
}

}  // namespace qarn_core::repo
