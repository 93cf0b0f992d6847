// The speaker tidy-up of this device's finished meetings: speakers that no
// word carries are removed, and a short fragment beside its track's one main
// speaker is folded into it. What the user settled, held voices and people
// who keep no voice are left alone; voice samples are not touched.
#include <map>
#include <set>

#include "pipeline/speakers/repair_common.hpp"
#include "qarn_core/pipeline/speakers/repair.hpp"
#include "qarn_core/text/text.hpp"
#include "qarn_log/log.hpp"

namespace qarn_core::pipeline::speakers::repair {
namespace {

using repo::SpeakerRow;
using repo::SpeakerState;

constexpr std::string_view kLogTarget = "qarn_core::pipeline::speakers::repair";

// Ready meetings of this device with a speaker that is neither settled nor
// held, whose track has turns, and that has no turn of its own or is a short
// fragment beside exactly one main speaker of its track with turns. Only
// narrows the search: `tidy_in` decides from the words.
constexpr std::string_view kCandidatesSql =
    "WITH s AS ( SELECT ms.meeting_id, ms.speaker_key, ms.state, COALESCE(ms.speech_ms, 0) AS speech, CASE "
    "substr(ms.speaker_key, 1, 4) WHEN 'mic:' THEN 'mic' WHEN 'sys:' THEN 'system' WHEN 'mix:' THEN 'mixed' END AS "
    "track FROM meeting_speakers ms JOIN meetings m ON m.id = ms.meeting_id AND m.status = 'ready' AND "
    "m.origin_device = ?3 WHERE ms.voice_hold = 0 AND COALESCE(ms.state, '') NOT IN ('confirmed', 'rejected') ) "
    "SELECT DISTINCT s.meeting_id FROM s WHERE s.track IS NOT NULL AND EXISTS (SELECT 1 FROM turns t WHERE "
    "t.meeting_id = s.meeting_id AND t.track_kind = s.track) AND ( NOT EXISTS (SELECT 1 FROM turns t WHERE "
    "t.meeting_id = s.meeting_id AND t.speaker_key = s.speaker_key) OR (s.state = 'short' AND s.speech < ?1 AND ( "
    "SELECT COUNT(*) FROM meeting_speakers j WHERE j.meeting_id = s.meeting_id AND substr(j.speaker_key, 1, 4) = "
    "substr(s.speaker_key, 1, 4) AND j.state IN ('owner', 'auto', 'unknown') AND COALESCE(j.speech_ms, 0) >= ?2 "
    "AND EXISTS (SELECT 1 FROM turns t WHERE t.meeting_id = s.meeting_id AND t.speaker_key = j.speaker_key)) = 1) ) "
    "ORDER BY s.meeting_id";

bool blank(std::string_view device_name) { return trim(device_name).empty(); }

Result<bool> ours_and_ready(Conn& conn, std::string_view meeting_id, std::string_view device_name) {
  struct Stored {
    std::optional<std::string> status;
    std::optional<std::string> origin_device;
  };
  auto found = QARN_TRY(conn.query_opt("SELECT status, origin_device FROM meetings WHERE id = ?1", {meeting_id},
                                       [](const Row& row) { return Stored{row.opt_text(0), row.opt_text(1)}; }));
  return found && found->status == "ready" && found->origin_device == device_name;
}

// What one meeting's tidy-up changes.
struct TidyPlan {
  std::vector<std::string> empty;                  // in speaker-key order
  std::map<std::string, std::string> fold_into;    // fragment key -> main speaker key
};

struct Facts {
  std::set<repo::TrackKind> word_tracks;
  KeySet word_keys;
  KeySet held;
  KeySet opted_out;

  bool left_alone(const std::string& key) const { return held.contains(key) || opted_out.contains(key); }
};

bool is_empty_speaker(const SpeakerRow& row, const Facts& facts) {
  if (row.state == SpeakerState::Confirmed || row.state == SpeakerState::Rejected) return false;
  if (facts.left_alone(row.speaker_key) || facts.word_keys.contains(row.speaker_key)) return false;
  const auto track = track_of(row.speaker_key);
  // A speaker of a track without words may simply not have been transcribed.
  return track && facts.word_tracks.contains(*track);
}

bool is_major(const SpeakerRow& row, const Facts& facts) {
  return row.state != SpeakerState::Short && row.speech_ms && *row.speech_ms >= kMajorMs &&
         facts.word_keys.contains(row.speaker_key) && track_of(row.speaker_key);
}

bool is_fragment(const SpeakerRow& row, const Facts& facts) {
  return row.state == SpeakerState::Short && !facts.left_alone(row.speaker_key) &&
         (!row.speech_ms || *row.speech_ms < kFragmentMs) && facts.word_keys.contains(row.speaker_key);
}

// Only a speaker the system attributed takes fragments; one the user named
// or the system only guessed keeps exactly what it has.
bool takes_fragments(const SpeakerRow& major) {
  return major.state == SpeakerState::Owner || major.state == SpeakerState::Auto ||
         major.state == SpeakerState::Unknown;
}

TidyPlan plan_tidy(const std::vector<repo::WordRow>& words, const std::vector<SpeakerRow>& rows, Facts facts) {
  for (const auto& word : words) {
    facts.word_tracks.insert(word.track_kind);
    if (word.speaker_key) facts.word_keys.insert(*word.speaker_key);
  }
  TidyPlan plan;
  std::map<repo::TrackKind, std::vector<const SpeakerRow*>> majors;
  for (const auto& row : rows) {
    if (is_empty_speaker(row, facts)) plan.empty.push_back(row.speaker_key);
    if (is_major(row, facts)) majors[*track_of(row.speaker_key)].push_back(&row);
  }
  for (const auto& row : rows) {
    const auto track = track_of(row.speaker_key);
    if (!track || !is_fragment(row, facts)) continue;
    const auto found = majors.find(*track);
    // Beside two main speakers nobody can tell whose fragment it is.
    if (found == majors.end() || found->second.size() != 1 || !takes_fragments(*found->second.front())) continue;
    plan.fold_into.emplace(row.speaker_key, found->second.front()->speaker_key);
  }
  return plan;
}

Result<void> fold(Conn& conn, std::string_view meeting_id, std::vector<repo::WordRow> words, const TidyPlan& plan) {
  if (plan.fold_into.empty()) return {};
  for (auto& word : words) {
    if (!word.speaker_key) continue;
    const auto major = plan.fold_into.find(*word.speaker_key);
    if (major != plan.fold_into.end()) word.speaker_key = major->second;
  }
  QARN_CHECK(store_words(conn, meeting_id, std::move(words)));
  for (const auto& [fragment, major] : plan.fold_into) {
    QARN_CHECK(conn.execute("UPDATE speaker_evidence SET speaker_key = ?3 WHERE meeting_id = ?1 AND speaker_key = ?2",
                            {meeting_id, fragment, major}));
    QARN_CHECK(forget_key(conn, meeting_id, fragment));
  }
  return {};
}

Result<void> remove_empty(Conn& conn, std::string_view meeting_id, const TidyPlan& plan) {
  for (const auto& key : plan.empty) {
    QARN_CHECK(conn.execute("DELETE FROM speaker_evidence WHERE meeting_id = ?1 AND speaker_key = ?2", {meeting_id, key}));
    QARN_CHECK(forget_key(conn, meeting_id, key));
  }
  return {};
}

}  // namespace

Result<std::vector<std::string>> candidates(Conn& conn, std::string_view device_name) {
  return conn.query_all(kCandidatesSql, {kFragmentMs, kMajorMs, device_name},
                        [](const Row& row) { return row.text(0); });
}

Result<Tidied> tidy_in(Conn& conn, std::string_view meeting_id, std::string_view device_name) {
  if (blank(device_name)) return Tidied{};
  if (!QARN_TRY(ours_and_ready(conn, meeting_id, device_name))) return Tidied{};
  auto words = QARN_TRY(repo::TranscriptRepo::words_in(conn, meeting_id));
  if (words.empty()) return Tidied{};
  const auto rows = QARN_TRY(repo::SpeakerRepo::for_meeting_in(conn, std::string(meeting_id)));
  Facts facts;
  facts.held = QARN_TRY(held_keys(conn, meeting_id));
  facts.opted_out = QARN_TRY(opted_out_keys(conn, meeting_id));
  const TidyPlan plan = plan_tidy(words, rows, std::move(facts));
  QARN_CHECK(fold(conn, meeting_id, std::move(words), plan));
  QARN_CHECK(remove_empty(conn, meeting_id, plan));
  return Tidied{plan.empty.size(), plan.fold_into.size()};
}

Result<TidyTotals> tidy_all(const Db& db, std::string_view device_name) {
  TidyTotals totals;
  if (blank(device_name)) return totals;
  const auto ids = QARN_TRY(db.with_conn([&](Conn& conn) { return candidates(conn, device_name); }));
  for (const auto& id : ids) {
    auto tidied = db.with_tx([&](Conn& conn) { return tidy_in(conn, id, device_name); });
    if (!tidied) {
      qarn_log::warn(kLogTarget, "meeting {}: cannot tidy its speakers: {}", id, tidied.error().message());
      continue;
    }
    if (tidied->removed + tidied->folded == 0) continue;
    ++totals.meetings;
    totals.removed += tidied->removed;
    totals.folded += tidied->folded;
  }
  return totals;
}

}  // namespace qarn_core::pipeline::speakers::repair
