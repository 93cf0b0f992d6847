#include "qarn_core/voiceprints/upkeep.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "qarn_identity/assign/sample_decision.hpp"
#include "voiceprints/person_voice.hpp"

namespace qarn_core::voiceprints {
namespace {

Result<void> require_identity(Conn& conn, std::string_view identity) {
  const bool exists =
      QARN_TRY(conn.query_int64("SELECT EXISTS (SELECT 1 FROM identities WHERE id = ?1)", {identity}));
  if (!exists) return fail(Error::not_found(fmt::format("identity {}", identity)));
  return {};
}

}  // namespace

Result<std::int64_t> delete_person_voice_in(Conn& conn, std::string_view person) {
  QARN_CHECK(conn.execute(
      "DELETE FROM cluster_embeddings WHERE EXISTS (SELECT 1 FROM meeting_speakers ms "
      "WHERE ms.meeting_id = cluster_embeddings.meeting_id AND ms.speaker_key = cluster_embeddings.speaker_key "
      "AND (ms.person_id = ?1 OR ms.identity_id IN (SELECT id FROM identities WHERE person_id = ?1)))",
      {person}));
  return conn.execute(
      "DELETE FROM voice_samples WHERE (owner_kind = 'person' AND owner_id = ?1) OR (owner_kind = 'identity' "
      "AND owner_id IN (SELECT id FROM identities WHERE person_id = ?1))",
      {person});
}

Result<std::int64_t> delete_person_in(Conn& conn, std::string_view person) {
  return delete_person_voice_in(conn, person);
}

Result<std::int64_t> delete_person_samples(Conn& conn, std::string_view person) {
  return delete_person_voice_in(conn, person);
}

Result<std::int64_t> delete_identity_voice(Conn& conn, std::string_view identity) {
  QARN_CHECK(conn.execute(
      "DELETE FROM cluster_embeddings WHERE EXISTS (SELECT 1 FROM meeting_speakers ms "
      "WHERE ms.meeting_id = cluster_embeddings.meeting_id AND ms.speaker_key = cluster_embeddings.speaker_key "
      "AND ms.identity_id = ?1)",
      {identity}));
  return conn.execute("DELETE FROM voice_samples WHERE owner_kind = 'identity' AND owner_id = ?1", {identity});
}

Result<std::int64_t> merge_person_in(Conn& conn, std::string_view from, std::string_view into) {
  const bool into_keeps = QARN_TRY(person_keeps_voice_in(conn, into));
  const bool from_exists =
      QARN_TRY(conn.query_int64("SELECT EXISTS (SELECT 1 FROM people WHERE id = ?1)", {from}));
  if (!from_exists) return fail(Error::not_found(fmt::format("person {}", from)));

  std::int64_t moved = 0;
  if (into_keeps) {
    moved = QARN_TRY(conn.execute(
        "UPDATE voice_samples SET owner_kind = 'person', owner_id = ?2 WHERE (owner_kind = 'person' AND "
        "owner_id = ?1) OR (owner_kind = 'identity' AND owner_id IN (SELECT id FROM identities WHERE person_id = ?1))",
        {from, into}));
  } else {
    moved = QARN_TRY(delete_person_samples(conn, from));
  }
  QARN_CHECK(conn.execute("UPDATE identities SET person_id = ?2 WHERE person_id = ?1", {from, into}));
  QARN_CHECK(enforce_sample_cap_in(conn, into));
  return moved;
}

Result<std::int64_t> reown_identity_samples_in(Conn& conn, std::string_view identity, std::string_view person) {
  const bool keeps = QARN_TRY(person_keeps_voice_in(conn, person));
  QARN_CHECK(require_identity(conn, identity));
  if (!keeps) return delete_identity_voice(conn, identity);
  const auto moved = QARN_TRY(conn.execute(
      "UPDATE voice_samples SET owner_kind = 'person', owner_id = ?2 WHERE owner_kind = 'identity' AND owner_id = ?1",
      {identity, person}));
  QARN_CHECK(enforce_sample_cap_in(conn, person));
  return moved;
}

Result<std::int64_t> link_identity_in(Conn& conn, std::string_view identity, std::string_view person) {
  const bool keeps = QARN_TRY(person_keeps_voice_in(conn, person));
  const auto linked = QARN_TRY(conn.execute("UPDATE identities SET person_id = ?2 WHERE id = ?1", {identity, person}));
  if (linked == 0) return fail(Error::not_found(fmt::format("identity {}", identity)));
  if (keeps) return 0;
  return delete_identity_voice(conn, identity);
}

Result<std::int64_t> unlink_identities_in(Conn& conn, std::string_view person) {
  return conn.execute("UPDATE identities SET person_id = NULL WHERE person_id = ?1", {person});
}

Result<std::int64_t> enforce_sample_cap_in(Conn& conn, std::string_view person) {
  struct Listed {
    std::string id;
    std::optional<std::string> channel;
  };
  auto listed = QARN_TRY(conn.query_all(
      "SELECT id, channel FROM voice_samples WHERE owner_kind = 'person' AND owner_id = ?1 "
      "ORDER BY (source = 'confirmed'), COALESCE(created_at, 0), id",
      {person}, [](const Row& row) { return Listed{row.text(0), row.opt_text(1)}; }));

  // NULL is a channel of its own: it too keeps its last sample.
  std::map<std::optional<std::string>, std::size_t> per_channel;
  for (const auto& sample : listed) ++per_channel[sample.channel];
  std::size_t remaining = listed.size();
  std::int64_t deleted = 0;
  for (const auto& sample : listed) {
    if (remaining <= qarn_identity::assign::kMaxSamplesPerOwner) break;
    auto& channel_count = per_channel[sample.channel];
    if (channel_count <= 1) continue;
    --channel_count;
    deleted += QARN_TRY(conn.execute("DELETE FROM voice_samples WHERE id = ?1", {sample.id}));
    --remaining;
  }
  return deleted;
}

Result<std::int64_t> retire_in(Conn& conn, std::string_view meeting_id, std::string_view cluster_key,
                               qarn_identity::SampleSource source) {
  return conn.execute("DELETE FROM voice_samples WHERE meeting_id = ?1 AND cluster_key = ?2 AND source = ?3",
                      {meeting_id, cluster_key, qarn_identity::to_text(source)});
}

Result<std::int64_t> retire_meeting_in(Conn& conn, std::string_view meeting_id, qarn_identity::SampleSource source) {
  return conn.execute("DELETE FROM voice_samples WHERE meeting_id = ?1 AND source = ?2",
                      {meeting_id, qarn_identity::to_text(source)});
}

Result<std::int64_t> retire_samples_in(Conn& conn, std::string_view meeting_id, std::string_view cluster_key) {
  return retire_in(conn, meeting_id, cluster_key, qarn_identity::SampleSource::Auto);
}

Result<std::int64_t> set_keep_voice_in(Conn& conn, std::string_view person, bool keep, std::int64_t now) {
  const auto changed = QARN_TRY(conn.execute("UPDATE people SET keep_voice = ?2, updated_at = ?3 WHERE id = ?1",
                                             {person, keep ? 1 : 0, now}));
  if (changed == 0) return fail(Error::not_found(fmt::format("person {}", person)));
  if (keep) return 0;
  return delete_person_voice_in(conn, person);
}

Result<bool> delete_cluster_embedding_in(Conn& conn, std::string_view meeting_id, std::string_view speaker_key) {
  const auto gone = QARN_TRY(conn.execute("DELETE FROM cluster_embeddings WHERE meeting_id = ?1 AND speaker_key = ?2",
                                          {meeting_id, speaker_key}));
  return gone > 0;
}

}  // namespace qarn_core::voiceprints
