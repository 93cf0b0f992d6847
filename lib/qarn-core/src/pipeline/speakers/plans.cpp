#include "pipeline/speakers/plans.hpp"

#include <algorithm>
#include <map>

#include "pipeline/speakers/keys.hpp"
#include "pipeline/speakers/spans.hpp"

namespace qarn_core::pipeline::speakers {
namespace {

struct Cluster {
  std::uint32_t id = 0;
  std::vector<Span> spans;
  std::vector<Span> solo;
};

// Who talks first comes first; then more talk, then the earlier end, then the
// lower id, so the same turns always give the same keys.
void sort_by_plan_order(std::vector<Cluster>& clusters) {
  std::ranges::stable_sort(clusters, [](const Cluster& a, const Cluster& b) {
    const auto a_total = total_ms(a.spans), b_total = total_ms(b.spans);
    if (a.spans.front().first != b.spans.front().first) return a.spans.front().first < b.spans.front().first;
    if (a_total != b_total) return a_total > b_total;
    if (a.spans.back().second != b.spans.back().second) return a.spans.back().second < b.spans.back().second;
    return a.id < b.id;
  });
}

// Gives each piece between neighbouring span boundaries to the one cluster
// talking through all of it; pauses and overlapping talk go to nobody.
void find_solo_stretches(std::vector<Cluster>& clusters) {
  std::vector<std::uint64_t> bounds;
  for (const auto& c : clusters)
    for (const auto& [start, end] : c.spans) bounds.insert(bounds.end(), {start, end});
  std::ranges::sort(bounds);
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());

  // Per cluster, the index just past its last span starting at or before the
  // piece's start; pieces only move forward, so the cursors do too.
  std::vector<std::size_t> next(clusters.size(), 0);
  for (std::size_t b = 0; b + 1 < bounds.size(); ++b) {
    const auto u = bounds[b], t = bounds[b + 1];
    Cluster* only = nullptr;
    int covering = 0;
    for (std::size_t c = 0; c < clusters.size(); ++c) {
      const auto& spans = clusters[c].spans;
      while (next[c] < spans.size() && spans[next[c]].first <= u) ++next[c];
      if (next[c] > 0 && spans[next[c] - 1].second >= t) {
        only = &clusters[c];
        ++covering;
      }
    }
    if (covering != 1) continue;
    if (!only->solo.empty() && only->solo.back().second == u)
      only->solo.back().second = t;
    else
      only->solo.emplace_back(u, t);
  }
}

// The longest stretches first (equal lengths by earlier start), the last one
// cut to the budget; nothing shorter than the solo minimum is sent.
std::vector<Span> choose_embed_spans(std::vector<Span> stretches) {
  std::ranges::stable_sort(stretches, [](const Span& a, const Span& b) {
    if (a.second - a.first != b.second - b.first) return a.second - a.first > b.second - b.first;
    return a.first < b.first;
  });
  std::vector<Span> taken;
  std::uint64_t budget = kEmbedBudgetMs;
  for (const auto& [start, end] : stretches) {
    if (budget < kMinSoloMs) break;
    const auto piece = std::min(budget, end - start);
    taken.emplace_back(start, start + piece);
    budget -= piece;
  }
  std::ranges::sort(taken);
  return taken;
}

}  // namespace

std::vector<Span> merge_intervals(std::vector<Span> spans) {
  std::ranges::sort(spans);
  std::vector<Span> out;
  for (const auto& span : spans) {
    if (!out.empty() && span.first <= out.back().second)
      out.back().second = std::max(out.back().second, span.second);
    else
      out.push_back(span);
  }
  return out;
}

std::uint64_t shared_ms(const std::vector<Span>& a, const std::vector<Span>& b) {
  std::uint64_t total = 0;
  for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
    const auto from = std::max(a[i].first, b[j].first), to = std::min(a[i].second, b[j].second);
    if (to > from) total += to - from;
    // Step past the span that ends first; on a tie, past the second list's.
    if (a[i].second < b[j].second)
      ++i;
    else
      ++j;
  }
  return total;
}

PlanList plan_track_ids(repo::TrackKind kind, const std::vector<qarn_engine_proto::DiarTurn>& turns) {
  std::map<std::uint32_t, std::vector<Span>> by_cluster;
  for (const auto& turn : turns)
    if (turn.end_ms > turn.start_ms) by_cluster[turn.speaker].emplace_back(turn.start_ms, turn.end_ms);

  std::vector<Cluster> clusters;
  for (auto& [id, spans] : by_cluster) clusters.push_back(Cluster{id, merge_intervals(std::move(spans)), {}});
  sort_by_plan_order(clusters);
  find_solo_stretches(clusters);

  PlanList plans;
  for (auto& cluster : clusters) {
    std::erase_if(cluster.solo, [](const Span& s) { return s.second - s.first < kMinSoloMs; });
    SpeakerPlan plan;
    plan.key = track_key(kind, static_cast<std::uint32_t>(plans.size()));
    plan.talk_ms = total_ms(cluster.solo);
    plan.embed_spans = choose_embed_spans(std::move(cluster.solo));
    plan.spans = std::move(cluster.spans);
    plan.kind = kind;
    plans.emplace_back(cluster.id, std::move(plan));
  }
  return plans;
}

}  // namespace qarn_core::pipeline::speakers
