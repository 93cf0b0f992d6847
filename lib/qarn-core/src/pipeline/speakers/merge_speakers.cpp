// The same-person merge: one speaker of a track is dropped into another, and
// the kept one takes over its words, talk, evidence and, when it had no name
// of its own, its name. Nothing of the dropped speaker stays behind, and the
// voice-keeping rules of the people involved hold for the merged speaker.
#include <algorithm>

#include <fmt/format.h>

#include "pipeline/speakers/plans.hpp"
#include "pipeline/speakers/repair_common.hpp"
#include "pipeline/speakers/speaker_rows.hpp"
#include "pipeline/speakers/spans.hpp"
#include "qarn_core/pipeline/pipeline.hpp"
#include "qarn_core/pipeline/speakers/repair.hpp"
#include "qarn_core/runtime/in_progress.hpp"
#include "qarn_core/voiceprints/upkeep.hpp"

namespace qarn_core::pipeline::speakers::repair {
namespace {

using repo::SpeakerRow;
using repo::SpeakerState;

Result<void> check_ready(Conn& conn, std::string_view meeting_id) {
  auto found = QARN_TRY(conn.query_opt("SELECT status FROM meetings WHERE id = ?1", {meeting_id},
                                       [](const Row& row) { return row.opt_text(0); }));
  if (!found) return fail(Error::not_found(fmt::format("meeting {}", meeting_id)));
  const auto& status = *found;
  if (status == "failed") return fail(Error::invalid(std::string(kNoTranscript)));
  if (status != "ready" || is_in_progress(meeting_id)) return fail(Error::invalid(std::string(kStillProcessing)));
  return {};
}

std::optional<SpeakerRow> row_of(const std::vector<SpeakerRow>& rows, std::string_view key) {
  for (const auto& row : rows) {
    if (row.speaker_key == key) return row;
  }
  return std::nullopt;
}

bool in_meeting(std::string_view key, const std::optional<SpeakerRow>& row, const std::vector<repo::WordRow>& words) {
  if (row) return true;
  return std::ranges::any_of(words, [key](const repo::WordRow& w) { return w.speaker_key == key; });
}

// Gives the dropped speaker's words to the kept one; the transcript is
// rewritten only when a word changed.
Result<void> relabel(Conn& conn, std::string_view meeting_id, std::vector<repo::WordRow> words,
                     std::string_view keep_key, std::string_view drop_key) {
  bool changed = false;
  for (auto& word : words) {
    if (word.speaker_key != drop_key) continue;
    word.speaker_key = std::string(keep_key);
    changed = true;
  }
  if (!changed) return {};
  return store_words(conn, meeting_id, std::move(words));
}

struct Pair {
  std::optional<SpeakerRow> kept;
  std::optional<SpeakerRow> dropped;
  std::optional<std::string> kept_name;
  std::optional<std::string> dropped_name;
  // The kept speaker had no name and takes the dropped one's row.
  bool taken_over() const { return !kept_name && dropped_name; }
};

std::int64_t speech_of(const std::optional<SpeakerRow>& row) { return row ? row->speech_ms.value_or(0) : 0; }

SpeakerRow merged_row(const Pair& pair, std::string_view meeting_id, std::string_view keep_key) {
  SpeakerRow merged;
  if (pair.kept && !pair.taken_over()) {
    merged = *pair.kept;
  } else if (pair.dropped) {
    merged = *pair.dropped;
    merged.speaker_key = std::string(keep_key);
  } else {
    merged.meeting_id = std::string(meeting_id);
    merged.speaker_key = std::string(keep_key);
    merged.track_kind = track_of(keep_key);
    merged.state = SpeakerState::Unknown;
  }
  if (const auto speech = speech_of(pair.kept) + speech_of(pair.dropped); speech > 0) merged.speech_ms = speech;
  // A name the user confirmed on either half holds for the whole speaker.
  if (pair.dropped && merged.state == SpeakerState::Auto && pair.dropped->state == SpeakerState::Confirmed) {
    if (pair.kept_name == pair.dropped_name) merged.state = SpeakerState::Confirmed;
  } else if (merged.state == SpeakerState::Short) {
    // Together the two talk too long for a fragment.
    merged.state = SpeakerState::Unknown;
  }
  return merged;
}

// Both speakers' stored talk as one list under the kept key; nothing is
// written when neither had any.
Result<void> merge_spans(Conn& conn, std::string_view meeting_id, std::string_view keep_key,
                         const std::vector<std::string>& texts) {
  if (texts.empty()) return {};
  std::vector<Span> spans;
  for (const auto& text : texts) {
    auto parsed = parse_spans(text);
    spans.insert(spans.end(), parsed.begin(), parsed.end());
  }
  QARN_CHECK(conn.execute("INSERT OR REPLACE INTO speaker_spans (meeting_id, speaker_key, spans) VALUES (?1, ?2, ?3)",
                          {meeting_id, keep_key, format_spans(merge_intervals(std::move(spans)))}));
  return {};
}

// The doubt that held the dropped speaker's voice holds the merged one's, and
// a merged speaker whose voice may not be kept loses its cached one.
Result<void> keep_voice_rules(Conn& conn, const SpeakerRow& merged, std::string_view drop_key, const KeySet& held,
                              const KeySet& opted_out) {
  const std::string& kept = merged.speaker_key;
  const std::string dropped(drop_key);
  const bool hold_set = (held.contains(dropped) || opted_out.contains(dropped)) && !held.contains(kept);
  if (hold_set) {
    QARN_CHECK(conn.execute("UPDATE meeting_speakers SET voice_hold = 1 WHERE meeting_id = ?1 AND speaker_key = ?2",
                            {merged.meeting_id, kept}));
  }
  bool voice_off = false;
  if (merged.person_id) voice_off = QARN_TRY(voice_kept_off(conn, *merged.person_id));
  if (hold_set || voice_off || held.contains(kept) || opted_out.contains(kept)) {
    QARN_CHECK(voiceprints::delete_cluster_embedding_in(conn, merged.meeting_id, kept));
  }
  return {};
}

}  // namespace

Result<void> merge_in(Conn& conn, std::string_view meeting_id, std::string_view keep_key,
                      std::string_view drop_key) {
  if (keep_key == drop_key) return fail(Error::invalid(std::string(kPickDifferent)));
  const auto track = track_of(keep_key);
  if (!track || track_of(drop_key) != track) return fail(Error::invalid(std::string(kSameTrackOnly)));
  QARN_CHECK(check_ready(conn, meeting_id));

  const std::string id(meeting_id);
  const auto rows = QARN_TRY(repo::SpeakerRepo::for_meeting_in(conn, id));
  auto words = QARN_TRY(repo::TranscriptRepo::words_in(conn, meeting_id));
  Pair pair{row_of(rows, keep_key), row_of(rows, drop_key), {}, {}};
  if (!in_meeting(keep_key, pair.kept, words) || !in_meeting(drop_key, pair.dropped, words)) {
    return fail(Error::invalid(std::string(kNotInMeeting)));
  }
  pair.kept_name = named(pair.kept);
  pair.dropped_name = named(pair.dropped);
  if (pair.kept_name && pair.dropped_name && *pair.kept_name != *pair.dropped_name) {
    return fail(Error::invalid(std::string(kNamedApart)));
  }
  const auto held = QARN_TRY(held_keys(conn, meeting_id));
  const auto opted_out = QARN_TRY(opted_out_keys(conn, meeting_id));

  QARN_CHECK(relabel(conn, meeting_id, std::move(words), keep_key, drop_key));
  const SpeakerRow merged = merged_row(pair, meeting_id, keep_key);
  QARN_CHECK(repo::SpeakerRepo::upsert_in(conn, merged));
  const auto merged_name = named(merged);

  const auto span_texts = QARN_TRY(conn.query_all(
      "SELECT spans FROM speaker_spans WHERE meeting_id = ?1 AND speaker_key IN (?2, ?3)",
      {meeting_id, keep_key, drop_key}, [](const Row& row) { return row.text(0); }));
  QARN_CHECK(forget_key(conn, meeting_id, drop_key));
  QARN_CHECK(voiceprints::retire_samples_in(conn, meeting_id, drop_key));
  QARN_CHECK(merge_spans(conn, meeting_id, keep_key, span_texts));
  QARN_CHECK(conn.execute("UPDATE speaker_evidence SET speaker_key = ?3 WHERE meeting_id = ?1 AND speaker_key = ?2",
                          {meeting_id, drop_key, keep_key}));
  // A speaker that now has a name needs no question about who it is.
  if (pair.taken_over() || (!pair.kept_name && merged_name)) {
    QARN_CHECK(conn.execute("DELETE FROM questions WHERE meeting_id = ?1 AND speaker_key = ?2 AND state = 'open'",
                            {meeting_id, keep_key}));
  }

  return keep_voice_rules(conn, merged, drop_key, held, opted_out);
}

Result<void> merge_speakers(const Db& db, std::string_view meeting_id, std::string_view keep_key,
                            std::string_view drop_key) {
  return db.with_tx([&](Conn& conn) { return merge_in(conn, meeting_id, keep_key, drop_key); });
}

}  // namespace qarn_core::pipeline::speakers::repair
