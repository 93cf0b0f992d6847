#include "pipeline/speakers/stage_writes.hpp"

#include <array>
#include <variant>

#include "pipeline/speakers/echoes.hpp"
#include "pipeline/speakers/keys.hpp"
#include "pipeline/speakers/relabel.hpp"
#include "pipeline/speakers/repair_common.hpp"
#include "pipeline/speakers/speaker_rows.hpp"
#include "pipeline/speakers/spans.hpp"
#include "qarn_core/voiceprints/upkeep.hpp"

namespace qarn_core::pipeline::speakers {
bool is_run_track_key(std::string_view key, const std::vector<repo::TrackKind>& kinds) {
  for (auto kind : kinds) {
    if (belongs_to(key, kind)) return true;
  }
  return false;
}

namespace {

// A key of the run's tracks that this run may delete.
bool is_stale(const StageWrites& writes, const std::string& key) {
  return is_run_track_key(key, writes.input.track_kinds) && !writes.new_keys.contains(key) &&
         !writes.before.keys.protected_keys.contains(key);
}

bool is_run_track(repo::TrackKind kind, const std::vector<repo::TrackKind>& kinds) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

}  // namespace

Result<void> mark_held(Conn& conn, const StageWrites& writes) {
  for (const auto& cluster : writes.input.clusters) {
    if (!writes.held_keys.contains(cluster.plan.key)) continue;
    QARN_CHECK(conn.execute("UPDATE meeting_speakers SET voice_hold = 1 WHERE meeting_id = ?1 AND speaker_key = ?2",
                            {writes.input.meeting_id, cluster.plan.key}));
  }
  return {};
}

Result<void> remove_stale(Conn& conn, const StageWrites& writes) {
  const auto& meeting_id = writes.input.meeting_id;
  for (const auto& row : writes.before.rows) {
    if (!is_stale(writes, row.speaker_key)) continue;
    QARN_CHECK(conn.execute("DELETE FROM meeting_speakers WHERE meeting_id = ?1 AND speaker_key = ?2",
                            {meeting_id, row.speaker_key}));
    QARN_CHECK(conn.execute("DELETE FROM speaker_spans WHERE meeting_id = ?1 AND speaker_key = ?2",
                            {meeting_id, row.speaker_key}));
    QARN_CHECK(voiceprints::delete_cluster_embedding_in(conn, meeting_id, row.speaker_key));
  }
  for (const auto& [key, spans] : writes.before.keys.earlier_spans) {
    if (!is_stale(writes, key)) continue;
    QARN_CHECK(
        conn.execute("DELETE FROM speaker_spans WHERE meeting_id = ?1 AND speaker_key = ?2", {meeting_id, key}));
  }
  return {};
}

Result<void> write_spans(Conn& conn, const StageWrites& writes) {
  for (const auto& cluster : writes.input.clusters) {
    QARN_CHECK(conn.execute("INSERT OR REPLACE INTO speaker_spans (meeting_id, speaker_key, spans) VALUES (?1, ?2, ?3)",
                            {writes.input.meeting_id, cluster.plan.key, format_spans(cluster.plan.spans)}));
  }
  return {};
}

Result<void> write_cluster_embeddings(Conn& conn, const voiceprints::VoiceVault& vault, const StageWrites& writes) {
  const auto& meeting_id = writes.input.meeting_id;
  for (const auto& cluster : writes.input.clusters) {
    const auto& key = cluster.plan.key;
    if (!writes.input.space || cluster.embedding.empty() || writes.held_keys.contains(key) ||
        writes.before.rejected.contains(key)) {
      QARN_CHECK(voiceprints::delete_cluster_embedding_in(conn, meeting_id, key));
      continue;
    }
    voiceprints::ClusterEmbedding cached;
    cached.meeting_id = meeting_id;
    cached.speaker_key = key;
    cached.channel = channel_of(cluster.plan.kind);
    cached.speech_ms = cluster.plan.talk_ms;
    cached.space = *writes.input.space;
    cached.embedding = cluster.embedding;
    cached.created_at = writes.now;
    QARN_CHECK(vault.put_cluster_embedding_in(conn, cached));
  }
  return {};
}

Result<void> replace_open_questions(Conn& conn, const StageWrites& writes,
                                    const std::vector<qarn_identity::questions::QuestionSpec>& specs) {
  QARN_CHECK(conn.execute("DELETE FROM questions WHERE meeting_id = ?1 AND state = 'open'", {writes.input.meeting_id}));
  for (const auto& spec : specs) {
    repo::NewQuestion question;
    question.meeting_id = writes.input.meeting_id;
    question.speaker_key = spec.speaker_key;
    if (const auto* confirm = std::get_if<qarn_identity::questions::Ask::Confirm>(&spec.ask.what)) {
      question.guess_person_id = confirm->person.value;
    }
    question.rank = spec.rank;
    question.created_at = writes.now;
    QARN_CHECK(repo::QuestionRepo::create_in(conn, question));
  }
  return {};
}

Result<void> rewrite_transcript(Conn& conn, const StageWrites& writes) {
  const auto& input = writes.input;
  const auto copies = system_copies(writes.before.words);
  std::vector<repo::WordRow> words;
  words.reserve(writes.before.words.size());
  for (auto kind : {repo::TrackKind::Mic, repo::TrackKind::System, repo::TrackKind::Mixed}) {
    std::vector<repo::WordRow> group;
    for (const auto& word : writes.before.words) {
      if (word.track_kind == kind) group.push_back(word);
    }
    if (is_run_track(kind, input.track_kinds)) {
      std::vector<SpeakerPlan> kept;
      std::vector<SpeakerPlan> dropped;
      for (const auto& cluster : input.clusters) {
        if (cluster.plan.kind == kind) kept.push_back(cluster.plan);
      }
      for (const auto& echo : input.echoes) {
        if (echo.plan.kind == kind) dropped.push_back(echo.plan);
      }
      for (const auto& plan : input.echo_plans) {
        if (plan.kind == kind) dropped.push_back(plan);
      }
      group = relabel_words(std::move(group), kind, kept, dropped, copies);
    }
    words.insert(words.end(), std::make_move_iterator(group.begin()), std::make_move_iterator(group.end()));
  }
  return repair::store_words(conn, input.meeting_id, std::move(words));
}

}  // namespace qarn_core::pipeline::speakers
