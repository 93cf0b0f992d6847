#include "pipeline/speakers/repair_common.hpp"

#include <algorithm>
#include <iterator>

#include "pipeline/speakers/keys.hpp"
#include "qarn_core/pipeline/turns.hpp"

namespace qarn_core::pipeline::speakers::repair {
namespace {

Result<KeySet> key_set(Conn& conn, std::string_view sql, std::string_view meeting_id) {
  KeySet keys;
  QARN_CHECK(conn.each(sql, {meeting_id}, [&](const Row& row) { keys.insert(row.text(0)); }));
  return keys;
}

}  // namespace

std::optional<repo::TrackKind> track_of(std::string_view key) {
  const auto colon = key.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto prefix = key.substr(0, colon);
  for (auto kind : {repo::TrackKind::Mic, repo::TrackKind::System, repo::TrackKind::Mixed}) {
    if (prefix == key_prefix(kind)) return kind;
  }
  return std::nullopt;
}

std::optional<std::string> named(const std::optional<repo::SpeakerRow>& row) {
  if (!row) return std::nullopt;
  switch (row->state) {
    case repo::SpeakerState::Owner:
    case repo::SpeakerState::Auto:
    case repo::SpeakerState::Confirmed: return row->person_id;
    case repo::SpeakerState::Suggested:
    case repo::SpeakerState::Unknown:
    case repo::SpeakerState::Rejected:
    case repo::SpeakerState::Short: break;
  }
  return std::nullopt;
}

Result<KeySet> held_keys(Conn& conn, std::string_view meeting_id) {
  return key_set(conn, "SELECT speaker_key FROM meeting_speakers WHERE meeting_id = ?1 AND voice_hold = 1",
                 meeting_id);
}

Result<KeySet> opted_out_keys(Conn& conn, std::string_view meeting_id) {
  return key_set(conn,
                 "SELECT ms.speaker_key FROM meeting_speakers ms LEFT JOIN identities i ON i.id = ms.identity_id "
                 "WHERE ms.meeting_id = ?1 AND EXISTS (SELECT 1 FROM people p WHERE p.keep_voice = 0 AND "
                 "(p.id = ms.person_id OR p.id = i.person_id))",
                 meeting_id);
}

Result<void> forget_key(Conn& conn, std::string_view meeting_id, std::string_view key) {
  for (const char* sql : {
           "DELETE FROM meeting_speakers WHERE meeting_id = ?1 AND speaker_key = ?2",
           "DELETE FROM speaker_spans WHERE meeting_id = ?1 AND speaker_key = ?2",
           "DELETE FROM cluster_embeddings WHERE meeting_id = ?1 AND speaker_key = ?2",
           "DELETE FROM questions WHERE meeting_id = ?1 AND speaker_key = ?2 AND state = 'open'",
       }) {
    QARN_CHECK(conn.execute(sql, {meeting_id, key}));
  }
  return {};
}

Result<void> store_words(Conn& conn, std::string_view meeting_id, std::vector<repo::WordRow> words) {
  std::vector<repo::WordRow> ordered;
  std::vector<repo::Turn> turns;
  ordered.reserve(words.size());
  for (auto kind : {repo::TrackKind::Mic, repo::TrackKind::System, repo::TrackKind::Mixed}) {
    std::vector<repo::WordRow> track;
    for (auto& word : words) {
      if (word.track_kind == kind) track.push_back(std::move(word));
    }
    for (std::size_t i = 0; i < track.size(); ++i) track[i].idx = static_cast<std::int64_t>(i);
    auto track_turns = turns::build(track, kind);
    std::ranges::move(track_turns, std::back_inserter(turns));
    std::ranges::move(track, std::back_inserter(ordered));
  }
  turns::sort_for_meeting(turns);
  return repo::TranscriptRepo::replace_in(conn, meeting_id, ordered, turns);
}

}  // namespace qarn_core::pipeline::speakers::repair
