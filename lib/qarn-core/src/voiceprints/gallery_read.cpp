// Reading the gallery: one embedding space's samples, opened, for
// identification. Samples of owners that are gone or keep no voice are never
// handed out.
#include <fmt/core.h>

#include "qarn_core/voiceprints/vault.hpp"
#include "voiceprints/embedding_seal.hpp"
#include "voiceprints/row_texts.hpp"

namespace qarn_core::voiceprints {
namespace {

// A `voice_samples` row as stored, before it is opened.
struct SampleRow {
  std::string id;
  std::optional<std::string> owner_kind;
  std::string owner_id;
  std::optional<std::string> channel;
  std::optional<std::string> source;
  std::optional<double> weight;
  std::optional<std::string> meeting_id;
  std::string cluster_key;
  std::vector<std::uint8_t> nonce;
  std::vector<std::uint8_t> ciphertext;
  std::optional<std::int64_t> created_at;
  std::optional<std::string> identity_label;
  bool owner_exists = false;
};

constexpr std::string_view kGalleryQuery =
    "SELECT s.id, s.owner_kind, s.owner_id, s.channel, s.source, s.weight, s.speech_ms, s.meeting_id, "
    "s.cluster_key, s.space, s.nonce, s.ciphertext, s.created_at, s.last_heard_at, i.label, "
    "CASE s.owner_kind WHEN 'person' THEN p.id IS NOT NULL ELSE i.id IS NOT NULL END FROM voice_samples s "
    "LEFT JOIN people p ON s.owner_kind = 'person' AND p.id = s.owner_id "
    "LEFT JOIN identities i ON s.owner_kind = 'identity' AND i.id = s.owner_id "
    "LEFT JOIN people ip ON ip.id = i.person_id"
    " WHERE s.space = ?1 AND COALESCE(p.keep_voice, ip.keep_voice, 1) = 1 ORDER BY s.created_at, s.id";

SampleRow read_row(const Row& row) {
  return SampleRow{.id = row.text(0),
                   .owner_kind = row.opt_text(1),
                   .owner_id = row.text(2),
                   .channel = row.opt_text(3),
                   .source = row.opt_text(4),
                   .weight = row.opt_real(5),
                   .meeting_id = row.opt_text(7),
                   .cluster_key = row.text(8),
                   .nonce = row.blob(10),
                   .ciphertext = row.blob(11),
                   .created_at = row.opt_int64(12),
                   .identity_label = row.opt_text(14),
                   .owner_exists = row.boolean(15)};
}

Result<OwnerRef> owner_of(const SampleRow& row) {
  if (row.owner_kind == std::optional<std::string>(qarn_identity::kIdentityKindText))
    return OwnerRef::identity(row.owner_id, row.identity_label.value_or(""));
  if (row.owner_kind == std::optional<std::string>(qarn_identity::kPersonKindText))
    return OwnerRef::person(qarn_identity::PersonId{row.owner_id});
  return fail(Error::invalid("voice sample has an unknown owner kind"));
}

Result<GallerySample> decrypt(const Key& key, const SampleRow& row) {
  OwnerRef owner = QARN_TRY(owner_of(row));
  auto embedding = QARN_TRY(open_with(key, sample_aad(row.id), fmt::format("voice sample {}", row.id), row.nonce,
                                      row.ciphertext));
  const Channel channel = QARN_TRY(channel_from_row(row.channel));
  auto source = qarn_identity::sample_source_from_text(row.source.value_or(""));
  if (!row.source || !source) return fail(Error::invalid("voice sample has an unknown source"));
  if (!row.weight) return fail(Error::invalid("voice sample has no weight"));
  return GallerySample{.id = row.id,
                       .embedding = std::move(embedding),
                       .meeting_id = row.meeting_id.value_or(""),
                       .cluster_key = row.cluster_key,
                       .owner = std::move(owner),
                       .created_at = row.created_at.value_or(0),
                       .weight = static_cast<float>(*row.weight),
                       .source = *source,
                       .channel = channel};
}

}  // namespace

Result<std::vector<GallerySample>> VoiceVault::gallery_samples_in(Conn& conn, std::string_view space) const {
  std::vector<GallerySample> samples;
  QARN_CHECK(conn.each(kGalleryQuery, {space}, [&](const Row& row) -> Result<void> {
    const SampleRow sample = read_row(row);
    if (!sample.owner_exists) return {};
    samples.push_back(QARN_TRY(decrypt(key_, sample)));
    return {};
  }));
  return samples;
}

}  // namespace qarn_core::voiceprints
