// Opening the vault and writing gallery samples: the consent check, the
// sealed insert and the carrying out of a sample decision.
#include "qarn_core/voiceprints/vault.hpp"

#include <cmath>
#include <variant>

#include <fmt/core.h>

#include "qarn_core/library/ulid.hpp"
#include "qarn_core/voiceprints/identities.hpp"
#include "voiceprints/embedding_seal.hpp"
#include "voiceprints/person_voice.hpp"

namespace qarn_core::voiceprints {
namespace {

// A decision for a voice nobody has yet becomes an unnamed identity here; a
// decision without a label takes the next free one.
Result<OwnerRef> resolve_owner(Conn& conn, const NewSampleSpec& spec) {
  if (const auto* owner = std::get_if<OwnerRef>(&spec.owner.target)) {
    QARN_CHECK(VoiceVault::check_may_store(conn, *owner));
    return *owner;
  }
  std::string label = std::get<qarn_identity::Assignee::New>(spec.owner.target).label;
  if (label.empty()) label = QARN_TRY(VoiceVault::next_free_unknown_label_in(conn));
  auto identity = QARN_TRY(mint_identity(conn, label, spec.meeting_id, spec.cluster_key, spec.created_at));
  return OwnerRef::identity(std::move(identity.id), identity.label);
}

}  // namespace

Result<VoiceVault> VoiceVault::open(const Db& db, const std::filesystem::path& data_dir) {
  auto key = QARN_TRY(KeyStore(data_dir).load_or_create(KeyKind::Voiceprints));
  return VoiceVault(db, std::move(key));
}

Result<void> VoiceVault::check_may_store(Conn& conn, const OwnerRef& owner) {
  if (const auto* person = owner.as_person()) {
    const bool keeps = QARN_TRY(person_keeps_voice_in(conn, person->value));
    if (!keeps) return fail(Error::voice_kept_off());
    return {};
  }
  // An identity linked to nobody may always store; one linked to a person
  // follows that person's choice.
  auto linked_keep = QARN_TRY(conn.query_opt(
      "SELECT p.keep_voice FROM identities i LEFT JOIN people p ON p.id = i.person_id WHERE i.id = ?1",
      {owner.id()}, [](const Row& row) { return row.opt_int64(0); }));
  if (!linked_keep) return fail(Error::not_found(fmt::format("identity {}", owner.id())));
  if (*linked_keep == std::optional<std::int64_t>(0)) return fail(Error::voice_kept_off());
  return {};
}

Result<std::string> VoiceVault::add_tx(Conn& conn, const NewSample& sample) const {
  QARN_CHECK(require_usable_embedding(sample.embedding));
  if (!std::isfinite(sample.weight) || !(sample.weight > 0))
    return fail(Error::invalid("voice sample weight must be positive"));
  QARN_CHECK(check_may_store(conn, sample.owner));

  std::string id = new_id();
  auto sealed = QARN_TRY(seal_with(key_, sample_aad(id), sample.embedding));
  QARN_CHECK(conn.execute(
      "INSERT INTO voice_samples (id, owner_kind, owner_id, channel, source, weight, speech_ms, meeting_id, "
      "cluster_key, space, nonce, ciphertext, created_at, last_heard_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?13)",
      {id, sample.owner.kind_text(), sample.owner.id(), qarn_identity::to_text(sample.channel),
       qarn_identity::to_text(sample.source), static_cast<double>(sample.weight),
       static_cast<std::int64_t>(sample.speech_ms), sample.meeting_id, sample.cluster_key, sample.space,
       sealed.nonce, sealed.ciphertext, sample.created_at}));
  return id;
}

Result<Stored> VoiceVault::store_spec_in(Conn& conn, const NewSampleSpec& spec, std::uint64_t speech_ms,
                                         std::string_view space) const {
  OwnerRef owner = QARN_TRY(resolve_owner(conn, spec));
  std::vector<std::string> removed;
  // The extra conditions let a replacement remove only an automatic sample of
  // this very cluster, and an eviction only a sample of the same owner.
  for (const auto& id : spec.replaces) {
    const auto gone = QARN_TRY(conn.execute(
        "DELETE FROM voice_samples WHERE id = ?1 AND source = 'auto' AND meeting_id = ?2 AND cluster_key = ?3",
        {id, spec.meeting_id, spec.cluster_key}));
    if (gone > 0) removed.push_back(id);
  }
  for (const auto& id : spec.evicts) {
    const auto gone = QARN_TRY(conn.execute(
        "DELETE FROM voice_samples WHERE id = ?1 AND owner_kind = ?2 AND owner_id = ?3",
        {id, owner.kind_text(), owner.id()}));
    if (gone > 0) removed.push_back(id);
  }
  NewSample sample{.embedding = spec.embedding,
                   .meeting_id = spec.meeting_id,
                   .cluster_key = spec.cluster_key,
                   .space = std::string(space),
                   .owner = owner,
                   .speech_ms = speech_ms,
                   .created_at = spec.created_at,
                   .weight = spec.weight,
                   .source = spec.source,
                   .channel = spec.channel};
  std::string id = QARN_TRY(add_tx(conn, sample));
  return Stored{std::move(id), std::move(removed), std::move(owner)};
}

Result<std::int64_t> VoiceVault::touch_heard_in(Conn& conn, const OwnerRef& owner, std::int64_t now) {
  return conn.execute(
      "UPDATE voice_samples SET last_heard_at = ?3 WHERE owner_kind = ?1 AND owner_id = ?2 "
      "AND COALESCE(last_heard_at, 0) < ?3",
      {owner.kind_text(), owner.id(), now});
}

}  // namespace qarn_core::voiceprints
