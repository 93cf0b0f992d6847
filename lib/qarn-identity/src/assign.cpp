#include "qarn_identity/assign.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "assign/exclusive.hpp"
#include "assign/meeting.hpp"

namespace qarn_identity::assign {
namespace {

Assignment short_outcome(const ClusterInput& cluster) {
  return Assignment{.speaker_key = cluster.speaker_key, .speech_ms = cluster.speech_ms, .decision = Decision::Short};
}

Assignment new_identity_outcome(const ClusterInput& cluster, std::string label,
                                const std::vector<score::Fused>& fused) {
  Assignment out{.speaker_key = cluster.speaker_key,
                 .assignee = Assignee{Assignee::New{std::move(label)}},
                 .speech_ms = cluster.speech_ms,
                 .decision = Decision::NewIdentity};
  if (!fused.empty()) out.rival = fused.front().owner;
  return out;
}

// Labels count up from the counter, skipping those the gallery's identities
// already carry. At the top of the range the label is taken unchecked rather
// than searching forever.
class LabelCounter {
 public:
  LabelCounter(std::uint32_t first, const gallery::Gallery& gallery) : next_(first) {
    for (const auto& s : gallery.samples)
      if (const auto* identity = s.owner.as_identity()) taken_.insert(identity->label);
  }

  std::string next() {
    constexpr auto kTop = std::numeric_limits<std::uint32_t>::max();
    for (;;) {
      std::string label = unknown_label(next_);
      if (next_ < kTop) ++next_;
      if (next_ == kTop || !taken_.contains(label)) return label;
    }
  }

 private:
  std::uint32_t next_;
  std::unordered_set<std::string> taken_;
};

// Step by step, each step taking its clusters out of `pending`.
class Assigner {
 public:
  Assigner(std::span<const ClusterInput> clusters, const gallery::Gallery& gallery, const score::Hints& hints)
      : gallery_(gallery), hints_(hints), outcomes_(clusters.size()) {
    meeting_.clusters = clusters;
    meeting_.scores.reserve(clusters.size());
    for (const auto& c : clusters)
      meeting_.scores.push_back(score::fuse(gallery.score(c.embedding, c.channel), hints, c.speaker_key));
    if (hints.owner) meeting_.owner = OwnerRef::person(*hints.owner);
    for (std::size_t i = 0; i < clusters.size(); ++i) pending_.push_back(i);
    std::ranges::stable_sort(pending_, [&](std::size_t a, std::size_t b) {
      return clusters[a].speaker_key < clusters[b].speaker_key;
    });
  }

  std::expected<std::vector<Assignment>, BrokenInvariant> run() {
    set_aside_short_clusters();
    auto taken = give_device_owner_first();
    if (!taken) return std::unexpected(taken.error());
    if (auto matched = match_exclusively(*taken); !matched) return std::unexpected(matched.error());
    label_new_voices();

    std::vector<Assignment> out;
    out.reserve(outcomes_.size());
    for (auto& o : outcomes_) {
      if (!o) return std::unexpected(BrokenInvariant{"every cluster is decided"});
      out.push_back(std::move(*o));
    }
    return out;
  }

 private:
  void settle(std::size_t cluster, Assignment outcome) {
    outcomes_[cluster] = std::move(outcome);
    std::erase(pending_, cluster);
  }

  void set_aside_short_clusters() {
    for (const std::size_t i : std::vector(pending_))
      if (meeting_.clusters[i].speech_ms < kMinMatchSpeechMs) settle(i, short_outcome(meeting_.clusters[i]));
    meeting_.rows = pending_;
  }

  // The device owner is the one voice expected in nearly every meeting: the
  // first mic cluster that is clearly them takes them before the matching.
  std::expected<bool, BrokenInvariant> give_device_owner_first() {
    if (!meeting_.owner) return false;
    for (const std::size_t i : pending_) {
      if (meeting_.clusters[i].channel != Channel::Mic || !find_scored(meeting_.scores[i], *meeting_.owner)) continue;
      auto outcome = meeting_.decided(i, *meeting_.owner);
      if (!outcome) return std::unexpected(outcome.error());
      if (outcome->decision != Decision::Decided) continue;
      settle(i, std::move(*outcome));
      return true;
    }
    return false;
  }

  std::expected<void, BrokenInvariant> match_exclusively(bool device_owner_taken) {
    std::vector<OwnerRef> owners;
    for (const auto& [owner, variants] : gallery_.variants)
      if (!(device_owner_taken && owner == *meeting_.owner)) owners.push_back(owner);
    if (pending_.empty() || owners.empty()) return {};
    auto pairs = exclusive(meeting_, pending_, owners);
    if (!pairs) return std::unexpected(pairs.error());
    for (const auto& [cluster, owner] : *pairs) {
      auto outcome = meeting_.decided(cluster, owner);
      if (!outcome) return std::unexpected(outcome.error());
      settle(cluster, std::move(*outcome));
    }
    return {};
  }

  void label_new_voices() {
    LabelCounter labels(hints_.next_unknown, gallery_);
    for (const std::size_t i : std::vector(pending_))
      settle(i, new_identity_outcome(meeting_.clusters[i], labels.next(), meeting_.scores[i]));
  }

  const gallery::Gallery& gallery_;
  const score::Hints& hints_;
  Meeting meeting_;
  std::vector<std::size_t> pending_;  // by speaker key
  std::vector<std::optional<Assignment>> outcomes_;
};

}  // namespace

std::expected<std::vector<Assignment>, BrokenInvariant> assign(std::span<const ClusterInput> clusters,
                                                               const gallery::Gallery& gallery,
                                                               const score::Hints& hints) {
  return Assigner(clusters, gallery, hints).run();
}

}  // namespace qarn_identity::assign
