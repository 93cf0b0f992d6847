// The per-meeting cache of each diarized speaker's centroid, kept so that a
// later naming answer can still store a confirmed sample and check the name
// against the voice. Rows are sealed to their meeting and speaker key, so a
// speaker that gets another key is opened and stored again, never copied.
#include <algorithm>

#include <fmt/core.h>

#include "qarn_core/voiceprints/cluster_aad.hpp"
#include "qarn_core/voiceprints/upkeep.hpp"
#include "qarn_core/voiceprints/vault.hpp"
#include "voiceprints/embedding_seal.hpp"
#include "voiceprints/row_texts.hpp"

namespace qarn_core::voiceprints {
namespace {

constexpr std::string_view kClusterColumns =
    "SELECT meeting_id, speaker_key, channel, speech_ms, space, nonce, ciphertext, created_at FROM cluster_embeddings";

// A `cluster_embeddings` row as stored, before it is opened.
struct ClusterRow {
  std::string meeting_id;
  std::string speaker_key;
  std::optional<std::string> channel;
  std::int64_t speech_ms = 0;
  std::string space;
  std::vector<std::uint8_t> nonce;
  std::vector<std::uint8_t> ciphertext;
  std::int64_t created_at = 0;
};

// NULL speech, space and time read as 0, empty and 0.
ClusterRow read_cluster(const Row& row) {
  return ClusterRow{.meeting_id = row.text(0),
                    .speaker_key = row.text(1),
                    .channel = row.opt_text(2),
                    .speech_ms = row.int64(3),
                    .space = row.text(4),
                    .nonce = row.blob(5),
                    .ciphertext = row.blob(6),
                    .created_at = row.int64(7)};
}

Result<ClusterEmbedding> decrypt_cluster(const Key& key, const ClusterRow& row) {
  auto embedding = QARN_TRY(open_with(key, cluster_aad(row.meeting_id, row.speaker_key),
                                      fmt::format("cluster embedding {}/{}", row.meeting_id, row.speaker_key),
                                      row.nonce, row.ciphertext));
  const Channel channel = QARN_TRY(channel_from_row(row.channel));
  return ClusterEmbedding{.meeting_id = row.meeting_id,
                          .speaker_key = row.speaker_key,
                          .channel = channel,
                          .speech_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(row.speech_ms, 0)),
                          .space = row.space,
                          .embedding = std::move(embedding),
                          .created_at = row.created_at};
}

}  // namespace

Result<std::optional<ClusterEmbedding>> VoiceVault::cluster_embedding_in(Conn& conn, std::string_view meeting_id,
                                                                         std::string_view speaker_key) const {
  auto row = QARN_TRY(conn.query_opt(fmt::format("{} WHERE meeting_id = ?1 AND speaker_key = ?2", kClusterColumns),
                                     {meeting_id, speaker_key}, read_cluster));
  if (!row) return std::optional<ClusterEmbedding>{};
  auto cluster = QARN_TRY(decrypt_cluster(key_, *row));
  return std::optional<ClusterEmbedding>(std::move(cluster));
}

Result<std::vector<ClusterEmbedding>> VoiceVault::cluster_embeddings_in(Conn& conn,
                                                                        std::string_view meeting_id) const {
  std::vector<ClusterEmbedding> clusters;
  // A row that does not open is only a lost cache entry: the meeting's other
  // speakers are still worth having.
  QARN_CHECK(conn.each(fmt::format("{} WHERE meeting_id = ?1 ORDER BY speaker_key", kClusterColumns), {meeting_id},
                       [&](const Row& row) {
                         if (auto cluster = decrypt_cluster(key_, read_cluster(row)))
                           clusters.push_back(std::move(*cluster));
                       }));
  return clusters;
}

Result<bool> VoiceVault::put_cluster_embedding_in(Conn& conn, const ClusterEmbedding& cluster) const {
  QARN_CHECK(require_usable_embedding(cluster.embedding));
  const bool kept_off = QARN_TRY(conn.query_int64(
      "SELECT EXISTS (SELECT 1 FROM meeting_speakers ms LEFT JOIN identities i ON i.id = ms.identity_id "
      "JOIN people p ON p.id = ms.person_id OR p.id = i.person_id "
      "WHERE ms.meeting_id = ?1 AND ms.speaker_key = ?2 AND p.keep_voice = 0)",
      {cluster.meeting_id, cluster.speaker_key}));
  const bool rejected = !kept_off && QARN_TRY(conn.query_int64(
      "SELECT EXISTS (SELECT 1 FROM meeting_speakers                "
      "WHERE meeting_id = ?1 AND speaker_key = ?2 AND state = 'rejected')",
      {cluster.meeting_id, cluster.speaker_key}));
  // Nothing of such a speaker's voice may stay behind, not even an old row.
  if (kept_off || rejected) {
    QARN_CHECK(delete_cluster_embedding_in(conn, cluster.meeting_id, cluster.speaker_key));
    return false;
  }

  auto sealed =
      QARN_TRY(seal_with(key_, cluster_aad(cluster.meeting_id, cluster.speaker_key), cluster.embedding));
  QARN_CHECK(conn.execute(
      "INSERT OR REPLACE INTO cluster_embeddings (meeting_id, speaker_key, channel, speech_ms, space, nonce, "
      "ciphertext, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
      {cluster.meeting_id, cluster.speaker_key, qarn_identity::to_text(cluster.channel),
       static_cast<std::int64_t>(cluster.speech_ms), cluster.space, sealed.nonce, sealed.ciphertext,
       cluster.created_at}));
  return true;
}

}  // namespace qarn_core::voiceprints
