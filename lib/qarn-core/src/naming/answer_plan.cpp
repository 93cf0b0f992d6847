#include "naming/answer_plan.hpp"

#include <utility>
#include <vector>

#include "qarn_log/log.hpp"

namespace qarn_core::naming {
namespace {

namespace assign = qarn_identity::assign;
using qarn_identity::gallery::GallerySample;

constexpr std::string_view kLogTarget = "qarn_core::naming";

// An unreadable cache only costs the sample: the name itself still stands.
Result<std::optional<voiceprints::ClusterEmbedding>> cached_voice(Conn& conn, const voiceprints::VoiceVault& vault,
                                                                  const std::string& meeting_id,
                                                                  const std::string& speaker_key) {
  auto cached = vault.cluster_embedding_in(conn, meeting_id, speaker_key);
  if (cached) return std::move(*cached);
  qarn_log::warn(kLogTarget, "meeting {}: the voice of {} could not be read, so no sample is kept: {}", meeting_id,
                 speaker_key, cached.error().message());
  return std::optional<voiceprints::ClusterEmbedding>{};
}

}  // namespace

Result<Plan> plan_sample(Conn& conn, const voiceprints::VoiceVault& vault, const std::string& meeting_id,
                         const std::string& speaker_key, const repo::Person& person, bool force, std::int64_t now) {
  if (!person.keep_voice) return Plan{Plan::Nothing{}};
  auto cached = QARN_TRY(cached_voice(conn, vault, meeting_id, speaker_key));
  if (!cached) return Plan{Plan::Nothing{}};

  auto samples = QARN_TRY(vault.gallery_samples_in(conn, cached->space));
  // A confirmed sample taken from this very speaker would vouch for itself.
  std::erase_if(samples, [&](const GallerySample& s) {
    return s.source == qarn_identity::SampleSource::Confirmed && s.meeting_id == meeting_id &&
           s.cluster_key == speaker_key;
  });
  const auto gallery = qarn_identity::gallery::Gallery::from_samples(std::move(samples));

  const assign::ClusterInput cluster{speaker_key, std::move(cached->embedding), cached->speech_ms, cached->channel};
  auto owner = voiceprints::OwnerRef::person(qarn_identity::PersonId{person.id});
  // Only an unforced name is checked against the person's stored voice.
  const assign::SampleBasis basis = force
                                        ? assign::SampleBasis{assign::SampleBasis::ConfirmedUnchecked{std::move(owner)}}
                                        : assign::SampleBasis{assign::SampleBasis::Confirmed{std::move(owner)}};
  auto decision = assign::enroll_decision(basis, cluster, assign::SampleContext{meeting_id, now}, gallery);
  if (!decision) return Plan{Plan::Refused{decision.error().best_similarity}};
  if (!*decision) return Plan{Plan::Nothing{}};
  return Plan{Plan::Store{std::move(**decision), cached->speech_ms, std::move(cached->space)}};
}

}  // namespace qarn_core::naming
