#include "pipeline/speakers/fold.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "pipeline/speakers/plans.hpp"
#include "qarn_identity/similarity.hpp"
#include "pipeline/speakers/spans.hpp"

namespace qarn_core::pipeline::speakers::fold {
namespace {

using ClusterSpans = std::map<std::uint32_t, std::vector<Span>>;

// Only clusters that talk (a turn of positive length) take part.
ClusterSpans spans_by_cluster(const std::vector<DiarTurn>& turns) {
  ClusterSpans out;
  for (const auto& t : turns)
    if (t.end_ms > t.start_ms) out[t.speaker].emplace_back(t.start_ms, t.end_ms);
  return out;
}

std::uint64_t talk_of(const TalkMap& talk, std::uint32_t id) {
  const auto it = talk.find(id);
  return it == talk.end() ? 0 : it->second;
}

std::optional<std::span<const float>> usable_embedding(const EmbeddingMap& embeddings, std::uint32_t id) {
  const auto it = embeddings.find(id);
  if (it == embeddings.end() || it->second.empty()) return std::nullopt;
  return std::span<const float>(it->second);
}

// The major a short cluster with a voice joins, if one is clearly its voice.
std::optional<std::uint32_t> voice_match(std::span<const float> voice, const std::vector<std::uint32_t>& majors,
                                         const EmbeddingMap& embeddings) {
  std::vector<std::pair<float, std::uint32_t>> candidates;
  for (auto major : majors)
    if (auto other = usable_embedding(embeddings, major)) candidates.emplace_back(qarn_identity::cosine(voice, *other), major);
  std::ranges::stable_sort(candidates, [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  if (candidates.empty() || !(candidates[0].first >= kJoinSimilarity)) return std::nullopt;
  if (candidates.size() >= 2 && !(candidates[0].first - candidates[1].first >= kJoinMargin)) return std::nullopt;
  return candidates[0].second;
}

// The speaker of the major turn nearest to `t`: smallest gap, then the
// earlier start, then more clean talk, then the lower id.
std::uint32_t nearest_major(const DiarTurn& t, const std::vector<DiarTurn>& major_turns, const TalkMap& talk) {
  const DiarTurn* best = nullptr;
  std::uint64_t best_distance = 0;
  for (const auto& g : major_turns) {
    const std::uint64_t distance = g.end_ms < t.start_ms ? t.start_ms - g.end_ms
                                   : g.start_ms > t.end_ms ? g.start_ms - t.end_ms
                                                           : 0;
    const auto better = [&] {
      if (distance != best_distance) return distance < best_distance;
      if (g.start_ms != best->start_ms) return g.start_ms < best->start_ms;
      const auto g_talk = talk_of(talk, g.speaker), best_talk = talk_of(talk, best->speaker);
      if (g_talk != best_talk) return g_talk > best_talk;
      return g.speaker < best->speaker;
    };
    if (!best || better()) {
      best = &g;
      best_distance = distance;
    }
  }
  return best->speaker;
}

}  // namespace

std::vector<Span> merged(std::vector<Span> spans) {
  // Unlike stored spans, talk measured here has no use for empty spans.
  std::erase_if(spans, [](const Span& s) { return s.second <= s.first; });
  return merge_intervals(std::move(spans));
}

std::vector<Span> talk_spans(const std::vector<DiarTurn>& turns) {
  std::vector<Span> spans;
  for (const auto& t : turns) spans.emplace_back(t.start_ms, t.end_ms);
  return merged(std::move(spans));
}

std::vector<std::uint32_t> bleed_echo(const std::vector<DiarTurn>& turns, const TalkMap& talk,
                                      const std::vector<Span>& other_talk) {
  std::vector<std::uint32_t> echoes;
  for (auto& [id, spans] : spans_by_cluster(turns)) {
    if (talk_of(talk, id) >= kMajorTalkMs) continue;
    const auto own = merged(spans);
    const auto total = total_ms(own);
    if (total == 0) continue;
    if (static_cast<double>(shared_ms(own, other_talk)) >= kEchoShare * static_cast<double>(total))
      echoes.push_back(id);
  }
  return echoes;
}

Folded fold_short(const std::vector<DiarTurn>& turns, const TalkMap& talk, const std::vector<std::uint32_t>& echo_ids,
                  const EmbeddingMap& embeddings) {
  const auto clusters = spans_by_cluster(turns);
  Folded out;
  for (auto id : std::set(echo_ids.begin(), echo_ids.end()))
    if (clusters.contains(id)) out.echoes.push_back(id);
  const auto is_echo = [&](std::uint32_t id) { return std::ranges::binary_search(out.echoes, id); };

  std::vector<std::uint32_t> majors;
  for (const auto& [id, spans] : clusters)
    if (talk_of(talk, id) >= kMajorTalkMs && !is_echo(id)) majors.push_back(id);

  std::map<std::uint32_t, std::uint32_t> joined;
  std::set<std::uint32_t> kept;
  for (const auto& [id, spans] : clusters) {
    if (std::ranges::binary_search(majors, id) || is_echo(id)) continue;
    const auto voice = usable_embedding(embeddings, id);
    if (!voice) continue;
    if (auto target = voice_match(*voice, majors, embeddings))
      joined[id] = *target;
    else
      kept.insert(id);
  }

  if (majors.empty()) {
    // Nobody has enough clean talk: the one who talks most carries the track.
    std::optional<std::uint32_t> chosen;
    std::uint64_t most = 0;
    for (const auto& [id, spans] : clusters) {
      if (is_echo(id) || kept.contains(id)) continue;
      const auto total = total_ms(merged(spans));
      if (!chosen || total > most) chosen = id, most = total;
    }
    if (!chosen) {
      out.turns = turns;
      return out;
    }
    majors.push_back(*chosen);
    joined.erase(*chosen);
  }

  const auto is_major = [&](std::uint32_t id) { return std::ranges::binary_search(majors, id); };
  if (majors.size() >= 2)
    for (const auto& [id, spans] : clusters)
      if (!is_major(id) && !is_echo(id) && !kept.contains(id) && !joined.contains(id)) out.dropped.push_back(id);
  const auto stays = [&](std::uint32_t id) {
    return is_major(id) || is_echo(id) || kept.contains(id) || std::ranges::binary_search(out.dropped, id);
  };
  for (const auto& [id, spans] : clusters)
    if (!stays(id)) ++out.folded;
  if (out.folded == 0) {
    out.turns = turns;
    return out;
  }

  std::vector<DiarTurn> major_turns;
  for (const auto& t : turns)
    if (is_major(t.speaker) && t.end_ms > t.start_ms) major_turns.push_back(t);
  out.turns.reserve(turns.size());
  for (auto t : turns) {
    if (stays(t.speaker)) {
      // Keeps its speaker.
    } else if (auto it = joined.find(t.speaker); it != joined.end()) {
      t.speaker = it->second;
    } else {
      t.speaker = nearest_major(t, major_turns, talk);
    }
    out.turns.push_back(t);
  }
  return out;
}

Settled settle(const std::vector<Major>& majors, bool lenient) {
  Settled out;
  const Major* anchor = nullptr;
  for (const auto& m : majors) {
    if (m.embedding.empty()) continue;
    if (!anchor || m.talk_ms > anchor->talk_ms || (m.talk_ms == anchor->talk_ms && m.id < anchor->id)) anchor = &m;
  }
  if (!anchor) return out;
  for (const auto& m : majors) {
    if (m.id == anchor->id || m.embedding.empty()) continue;
    const float s = qarn_identity::cosine(m.embedding, anchor->embedding);
    if (s >= kJoinSimilarity || (lenient && s >= kLenientSimilarity && m.talk_ms < kLenientTalkMs))
      out.join[m.id] = anchor->id;
  }
  return out;
}

std::vector<DiarTurn> apply_join(const std::vector<DiarTurn>& turns, const Settled& settled) {
  auto out = turns;
  for (auto& t : out)
    if (auto it = settled.join.find(t.speaker); it != settled.join.end()) t.speaker = it->second;
  return out;
}

}  // namespace qarn_core::pipeline::speakers::fold
