#include "qarn_identity/gallery.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "best_first.hpp"
#include "qarn_identity/similarity.hpp"

namespace qarn_identity::gallery {
namespace {

// Samples this close to a variant's centroid are the same voice.
constexpr float kJoinSimilarity = 0.72f;
constexpr std::size_t kMaxVariants = 4;
// A centroid of one sample is as noisy as that sample; it must beat a pooled
// centroid by this much to win.
constexpr float kSingleSamplePenalty = 0.03f;

bool all_zero(const std::vector<float>& v) {
  return std::ranges::all_of(v, [](float x) { return x == 0.0f; });
}

bool usable_weight(float weight) { return std::isfinite(weight) && weight > 0; }

// A building and its centroid, kept together so that the centroid is
// recomputed only when the building changes.
struct Pool {
  Building building;
  std::vector<float> centroid;

  void refresh() { centroid = building.centroid(); }
  void add(const std::vector<float>& unit, double weight) {
    for (std::size_t i = 0; i < unit.size(); ++i) building.sum[i] += unit[i] * weight;
    building.weight += weight;
    building.count += 1;
    refresh();
  }
  void absorb(const Building& other) {
    const std::size_t n = std::min(building.sum.size(), other.sum.size());
    for (std::size_t i = 0; i < n; ++i) building.sum[i] += other.sum[i];
    building.weight += other.weight;
    building.count += other.count;
    refresh();
  }
};

Pool start_pool(const std::vector<float>& unit, double weight, Channel channel) {
  Pool pool{Building{std::vector<double>(unit.size(), 0.0), 0, 0, channel}, {}};
  pool.add(unit, weight);
  return pool;
}

// The pool a unit vector joins: the closest of its channel that is close
// enough, the earliest on equal similarity.
std::optional<std::size_t> pool_to_join(const std::vector<Pool>& pools, const std::vector<float>& unit,
                                        Channel channel) {
  std::optional<std::size_t> best;
  float best_similarity = 0;
  for (std::size_t i = 0; i < pools.size(); ++i) {
    if (pools[i].building.channel != channel) continue;
    const float similarity = cosine(unit, pools[i].centroid);
    if (!(similarity >= kJoinSimilarity)) continue;
    if (!best || similarity > best_similarity) best = i, best_similarity = similarity;
  }
  return best;
}

// Merges the most similar same-channel pair (the first met on a tie), the
// later into the earlier. False when no two pools share a channel.
bool merge_closest_pair(std::vector<Pool>& pools) {
  std::optional<std::pair<std::size_t, std::size_t>> best;
  float best_similarity = 0;
  for (std::size_t i = 0; i < pools.size(); ++i)
    for (std::size_t j = i + 1; j < pools.size(); ++j) {
      if (pools[i].building.channel != pools[j].building.channel) continue;
      const float similarity = cosine(pools[i].centroid, pools[j].centroid);
      if (!best || similarity > best_similarity) best = {i, j}, best_similarity = similarity;
    }
  if (!best) return false;
  const auto [keep, gone] = *best;
  pools[keep].absorb(pools[gone].building);
  pools.erase(pools.begin() + static_cast<std::ptrdiff_t>(gone));
  return true;
}

}  // namespace

std::vector<float> Building::centroid() const {
  std::vector<float> rounded(sum.begin(), sum.end());
  return normalized(rounded);
}

std::vector<Variant> build_variants(std::span<const GallerySample> samples) {
  std::vector<const GallerySample*> kept;
  for (const auto& s : samples)
    if (usable_weight(s.weight)) kept.push_back(&s);
  // Heavier (confirmed) samples seed the variants; older before newer.
  std::ranges::stable_sort(kept, [](const GallerySample* a, const GallerySample* b) {
    if (a->weight != b->weight) return a->weight > b->weight;
    if (a->created_at != b->created_at) return a->created_at < b->created_at;
    return a->id < b->id;
  });

  std::vector<std::vector<float>> units;
  units.reserve(kept.size());
  std::optional<std::size_t> dimension;
  for (const auto* s : kept) {
    units.push_back(normalized(s->embedding));
    if (!dimension && !units.back().empty() && !all_zero(units.back())) dimension = units.back().size();
  }
  if (!dimension) return {};

  std::vector<Pool> pools;
  for (std::size_t k = 0; k < kept.size(); ++k) {
    const auto& unit = units[k];
    if (unit.size() != *dimension || all_zero(unit)) continue;
    const double weight = kept[k]->weight;
    if (const auto join = pool_to_join(pools, unit, kept[k]->channel))
      pools[*join].add(unit, weight);
    else
      pools.push_back(start_pool(unit, weight, kept[k]->channel));
  }
  while (pools.size() > kMaxVariants && merge_closest_pair(pools)) {
  }

  std::vector<Variant> variants;
  variants.reserve(pools.size());
  for (auto& p : pools)
    variants.push_back(Variant{std::move(p.centroid), p.building.count, static_cast<float>(p.building.weight),
                               p.building.channel});
  return variants;
}

Gallery Gallery::from_samples(std::vector<GallerySample> samples) {
  std::ranges::stable_sort(samples, [](const GallerySample& a, const GallerySample& b) {
    if (a.owner != b.owner) return a.owner < b.owner;
    if (a.created_at != b.created_at) return a.created_at < b.created_at;
    return a.id < b.id;
  });
  Gallery gallery;
  // Sorted by owner, so each owner's samples are one run.
  for (auto first = samples.begin(); first != samples.end();) {
    const auto last = std::find_if(first, samples.end(), [&](const GallerySample& s) { return s.owner != first->owner; });
    auto variants = build_variants(std::span<const GallerySample>(first, last));
    if (!variants.empty()) gallery.variants.emplace(first->owner, std::move(variants));
    first = last;
  }
  gallery.samples = std::move(samples);
  return gallery;
}

std::vector<Candidate> Gallery::score(std::span<const float> embedding, Channel channel) const {
  std::vector<Candidate> candidates;
  candidates.reserve(variants.size());
  for (const auto& [owner, owned] : variants) {
    const bool has_channel = std::ranges::any_of(owned, [&](const Variant& v) { return v.channel == channel; });
    float best = -std::numeric_limits<float>::infinity();
    for (const auto& v : owned) {
      if (has_channel && v.channel != channel) continue;
      float similarity = cosine(embedding, v.centroid);
      if (v.count == 1) similarity -= kSingleSamplePenalty;
      best = std::max(best, similarity);
    }
    candidates.push_back(Candidate{owner, best, has_channel});
  }
  std::ranges::stable_sort(candidates, best_first<Candidate>);
  return candidates;
}

}  // namespace qarn_identity::gallery
