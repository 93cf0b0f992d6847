#include "qarn_identity/assign/sample_decision.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>

#include "assign/thresholds.hpp"
#include "qarn_identity/similarity.hpp"

namespace qarn_identity::assign {
namespace {

// A confirmed name is doubted only once the owner has enough samples to
// speak for their voice, and only when none of them is even this close.
constexpr std::size_t kSamplesToCheckAgainst = 3;
constexpr float kMinConfirmedSimilarity = 0.25f;

bool from_cluster(const gallery::GallerySample& s, const ClusterInput& cluster, const SampleContext& context) {
  return s.meeting_id == context.meeting_id && s.cluster_key == cluster.speaker_key;
}

// A new voice is only stored when it is like nobody known; otherwise the
// gallery would soon hold a second copy of somebody.
bool sounds_like_someone_else(const ClusterInput& cluster, const Assignee& assignee,
                              const gallery::Gallery& gallery) {
  const auto* own = std::get_if<OwnerRef>(&assignee.target);
  for (const auto& c : gallery.score(cluster.embedding, cluster.channel))
    if (!(own && c.owner == *own) && reaches(c.score, kMinVoice)) return true;
  return false;
}

// The owner, source and weight of an automatic sample, when one is due.
std::optional<NewSampleSpec> automatic(const Assignment& a, const ClusterInput& cluster,
                                       const SampleContext& context, const gallery::Gallery& gallery) {
  if (!a.assignee) return std::nullopt;
  // The user already gave this cluster's voice; a guess must not add to it.
  if (std::ranges::any_of(gallery.samples, [&](const gallery::GallerySample& s) {
        return s.source == SampleSource::Confirmed && from_cluster(s, cluster, context);
      }))
    return std::nullopt;
  switch (a.decision) {
    case Decision::Short:
    case Decision::Undecided:
      return std::nullopt;
    case Decision::NewIdentity:
      if (sounds_like_someone_else(cluster, *a.assignee, gallery)) return std::nullopt;
      break;
    case Decision::Decided:
      break;
  }
  return NewSampleSpec{.owner = *a.assignee, .source = SampleSource::Auto, .weight = kAutoSampleWeight};
}

NewSampleSpec confirmed(const OwnerRef& owner) {
  return NewSampleSpec{.owner = Assignee{owner}, .source = SampleSource::Confirmed, .weight = kConfirmedSampleWeight};
}

float best_similarity(const ClusterInput& cluster, const std::vector<const gallery::GallerySample*>& samples) {
  float best = -std::numeric_limits<float>::infinity();
  for (const auto* s : samples) best = std::max(best, cosine(cluster.embedding, s->embedding));
  return best;
}

// Oldest automatic samples go first, confirmed ones only after them, and never
// the last sample of a channel, so that an owner heard on a second channel
// stays recognisable there.
std::vector<std::string> evictions(const std::vector<const gallery::GallerySample*>& existing, Channel incoming) {
  if (existing.size() < kMaxSamplesPerOwner) return {};
  std::map<Channel, std::size_t> per_channel{{incoming, 1}};
  for (const auto* s : existing) ++per_channel[s->channel];
  std::size_t kept = existing.size() + 1;
  std::vector<const gallery::GallerySample*> order(existing);
  std::ranges::stable_partition(order, [](const gallery::GallerySample* s) { return s->source == SampleSource::Auto; });

  std::vector<std::string> evicts;
  for (const auto* s : order) {
    if (kept <= kMaxSamplesPerOwner) break;
    if (per_channel[s->channel] == 1) continue;
    --per_channel[s->channel];
    evicts.push_back(s->id);
    --kept;
  }
  return evicts;
}

}  // namespace

std::string Rejected::message() const {
  char similarity[32];
  std::snprintf(similarity, sizeof similarity, "%.2f", static_cast<double>(best_similarity));
  return std::string("voice does not match the stored samples (best similarity ") + similarity + ")";
}

std::expected<std::optional<NewSampleSpec>, Rejected> enroll_decision(const SampleBasis& basis,
                                                                      const ClusterInput& cluster,
                                                                      const SampleContext& context,
                                                                      const gallery::Gallery& gallery) {
  if (cluster.speech_ms < kMinSampleSpeechMs) return std::nullopt;
  std::optional<NewSampleSpec> spec;
  if (const auto* automatic_basis = std::get_if<SampleBasis::Auto>(&basis.form))
    spec = automatic(automatic_basis->assignment, cluster, context, gallery);
  else if (const auto* named = std::get_if<SampleBasis::Confirmed>(&basis.form))
    spec = confirmed(named->owner);
  else
    spec = confirmed(std::get<SampleBasis::ConfirmedUnchecked>(basis.form).owner);
  if (!spec) return std::nullopt;

  // A later run's sample of a cluster supersedes what earlier runs took from
  // it automatically, whoever they gave it to.
  for (const auto& s : gallery.samples)
    if (s.source == SampleSource::Auto && from_cluster(s, cluster, context)) spec->replaces.push_back(s.id);

  // The gallery keeps each owner's samples oldest first.
  std::vector<const gallery::GallerySample*> existing;
  if (const auto* owner = std::get_if<OwnerRef>(&spec->owner.target))
    for (const auto& s : gallery.samples)
      if (s.owner == *owner && std::ranges::find(spec->replaces, s.id) == spec->replaces.end()) existing.push_back(&s);

  if (std::holds_alternative<SampleBasis::Confirmed>(basis.form) && existing.size() >= kSamplesToCheckAgainst) {
    const float best = best_similarity(cluster, existing);
    if (!reaches(best, kMinConfirmedSimilarity)) return std::unexpected(Rejected{best});
  }

  spec->evicts = evictions(existing, cluster.channel);
  spec->channel = cluster.channel;
  spec->embedding = cluster.embedding;
  spec->meeting_id = context.meeting_id;
  spec->cluster_key = cluster.speaker_key;
  spec->created_at = context.now_ms;
  return spec;
}

}  // namespace qarn_identity::assign
