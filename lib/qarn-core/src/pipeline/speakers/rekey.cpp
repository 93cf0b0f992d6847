// Renumbering a re-run's clusters. Each track is renumbered on its own: a new
// cluster takes the number of the earlier speaker whose stored talk it
// covers best, and a speaker the user decided about passes its number on only
// when the cluster is plainly that speaker and nobody else.
#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <span>

#include "pipeline/speakers/earlier.hpp"
#include "pipeline/speakers/fold.hpp"
#include "pipeline/speakers/keys.hpp"
#include "pipeline/speakers/plans.hpp"
#include "qarn_identity/similarity.hpp"
#include "qarn_support/result.hpp"
#include "pipeline/speakers/spans.hpp"

namespace qarn_core::pipeline::speakers {
namespace {

// A cluster sounds like an earlier speaker from this similarity on.
inline constexpr float kSameVoice = 0.69999f;
// A confirmed speaker's number goes to no cluster that carries a stretch this
// long of another earlier speaker's talk.
inline constexpr std::uint64_t kForeignStretchMs = 1500;

// An earlier speaker of the track being renumbered.
struct OldKey {
  std::vector<Span> spans;  // sorted, disjoint, none empty
  std::uint64_t talk_ms = 0;
  std::span<const float> embedding;  // empty when none is stored in this run's space
  std::uint32_t number = 0;
  bool is_protected = false;
  bool confirmed = false;
};

// A cluster of this run on that track.
struct NewKey {
  const std::vector<Span>& spans;
  std::uint64_t talk_ms = 0;
  std::span<const float> embedding;
};

struct Candidate {
  double score = 0;  // shared talk over the union of both speakers' talk
  std::size_t new_pos = 0;
  std::size_t old_pos = 0;
};

// The parts of `spans` that `cover` leaves out; both sorted and disjoint.
std::vector<Span> uncovered(const std::vector<Span>& spans, const std::vector<Span>& cover) {
  std::vector<Span> out;
  std::size_t j = 0;
  for (auto [start, end] : spans) {
    while (j < cover.size() && cover[j].second <= start) ++j;
    for (std::size_t k = j; k < cover.size() && cover[k].first < end; ++k) {
      if (cover[k].first > start) out.emplace_back(start, cover[k].first);
      start = std::max(start, cover[k].second);
    }
    if (start < end) out.emplace_back(start, end);
  }
  return out;
}

// The meeting's cached cluster embeddings in this run's space, by speaker key.
Result<std::map<std::string, std::vector<float>>> stored_voices(const voiceprints::VoiceVault& vault, Conn& conn,
                                                                const RekeyInput& input) {
  auto stored = QARN_TRY(vault.cluster_embeddings_in(conn, input.meeting_id));
  std::map<std::string, std::vector<float>> out;
  if (!input.space) return out;
  for (auto& cluster : stored)
    if (cluster.space == *input.space) out[cluster.speaker_key] = std::move(cluster.embedding);
  return out;
}

std::vector<OldKey> old_keys_of(repo::TrackKind kind, const EarlierKeys& earlier,
                                const std::map<std::string, std::vector<float>>& voices) {
  std::vector<OldKey> out;
  for (const auto& [key, spans] : earlier.earlier_spans) {
    const auto number = key_number(key, kind);
    if (!number) continue;
    // Stored spans are not checked on reading; empty and reversed ones say
    // nothing about who talked.
    OldKey old{.spans = fold::merged(spans), .number = *number};
    old.talk_ms = total_ms(old.spans);
    if (const auto voice = voices.find(key); voice != voices.end()) old.embedding = voice->second;
    old.is_protected = earlier.protected_keys.contains(key);
    old.confirmed = earlier.confirmed.contains(key);
    out.push_back(std::move(old));
  }
  // Keys are visited in key order, so equal numbers (mic:7, mic:07) stay so.
  std::ranges::stable_sort(out, {}, &OldKey::number);
  return out;
}

// Whether the cluster is plainly the decided speaker `olds[o]` and nobody else:
// nearly all of its talk is that speaker's, and what is left is no real part
// of another earlier speaker's talk.
bool clearly_alone(const NewKey& fresh, const std::vector<OldKey>& olds, std::size_t o, std::uint64_t shared) {
  const auto& old = olds[o];
  if (5 * shared < 4 * fresh.talk_ms) return false;
  if (old.confirmed && 5 * shared < 4 * old.talk_ms) return false;
  const auto rest = uncovered(fresh.spans, old.spans);
  for (std::size_t k = 0; k < olds.size(); ++k) {
    if (k == o) continue;
    const auto other = shared_ms(rest, olds[k].spans);
    if (other > 0 && 4 * other >= olds[k].talk_ms) return false;
    if (!old.confirmed) continue;
    for (const auto& span : olds[k].spans)
      if (shared_ms(rest, {span}) >= kForeignStretchMs) return false;
  }
  return true;
}

// The cluster's claim on `olds[o]`'s number, if it has one.
std::optional<Candidate> candidate(const NewKey& fresh, std::size_t n, const std::vector<OldKey>& olds, std::size_t o) {
  const auto& old = olds[o];
  const auto shared = shared_ms(fresh.spans, old.spans);
  const auto both = fresh.talk_ms + old.talk_ms - shared;
  if (shared == 0 || 2 * shared < both) return std::nullopt;
  if ((old.is_protected || old.confirmed) && !clearly_alone(fresh, olds, o, shared)) return std::nullopt;
  if (!fresh.embedding.empty() && !old.embedding.empty()) {
    // Written so that a NaN never qualifies.
    if (!(qarn_identity::cosine(fresh.embedding, old.embedding) >= kSameVoice)) return std::nullopt;
  } else if (old.confirmed) {
    // A confirmed name follows only a voice that was heard to match.
    return std::nullopt;
  }
  return Candidate{static_cast<double>(shared) / static_cast<double>(both), n, o};
}

// The earlier number each cluster inherits: best overlap first; a number goes
// to one cluster only.
std::vector<std::optional<std::uint32_t>> reconcile_numbers(std::vector<Candidate> candidates,
                                                            const std::vector<OldKey>& olds, std::size_t new_count) {
  std::ranges::stable_sort(candidates, [&](const Candidate& a, const Candidate& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.new_pos != b.new_pos) return a.new_pos < b.new_pos;
    return olds[a.old_pos].number < olds[b.old_pos].number;
  });
  std::vector<std::optional<std::uint32_t>> out(new_count);
  std::set<std::uint32_t> given;
  for (const auto& c : candidates) {
    const auto number = olds[c.old_pos].number;
    if (out[c.new_pos] || given.contains(number)) continue;
    out[c.new_pos] = number;
    given.insert(number);
  }
  return out;
}

// Numbers for clusters that inherit none: above every number the track ever
// used, so a key never comes to mean another voice. Only at the very top of
// the range does it fall back to the lowest number never used.
class FreshNumbers {
 public:
  explicit FreshNumbers(std::set<std::uint32_t> used) : used_(std::move(used)) {
    next_ = used_.empty() ? 0 : std::uint64_t{*used_.rbegin()} + 1;
  }

  std::uint32_t take() {
    std::uint32_t number = 0;
    if (next_ <= std::numeric_limits<std::uint32_t>::max())
      number = static_cast<std::uint32_t>(next_++);
    else
      while (used_.contains(number)) ++number;
    used_.insert(number);
    return number;
  }

 private:
  std::set<std::uint32_t> used_;
  std::uint64_t next_ = 0;
};

// Renumbers one track's clusters; gives their keys and whether the track is
// held.
struct TrackRekeyed {
  std::vector<std::string> keys;
  bool held = false;
};

TrackRekeyed rekey_track(repo::TrackKind kind, const EarlierKeys& earlier,
                         const std::map<std::string, std::vector<float>>& voices, std::vector<Clustered*> clusters) {
  const auto olds = old_keys_of(kind, earlier, voices);
  std::vector<NewKey> news;
  for (const auto* c : clusters) news.push_back(NewKey{c->plan.spans, total_ms(c->plan.spans), c->embedding});

  std::vector<Candidate> candidates;
  for (std::size_t n = 0; n < news.size(); ++n)
    for (std::size_t o = 0; o < olds.size(); ++o)
      if (auto c = candidate(news[n], n, olds, o)) candidates.push_back(*c);
  const auto inherited = reconcile_numbers(std::move(candidates), olds, news.size());

  // The earlier speakers' own numbers count as used even if the caller left
  // their keys out, so a fresh number never repeats a carried one.
  std::set<std::uint32_t> used;
  for (const auto& key : earlier.known_keys)
    if (auto number = key_number(key, kind)) used.insert(*number);
  for (const auto& old : olds) used.insert(old.number);
  FreshNumbers fresh(std::move(used));

  TrackRekeyed out;
  std::set<std::uint32_t> carried;
  for (std::size_t n = 0; n < clusters.size(); ++n) {
    const auto number = inherited[n] ? *inherited[n] : fresh.take();
    clusters[n]->plan.key = track_key(kind, number);
    out.keys.push_back(clusters[n]->plan.key);
    if (inherited[n]) carried.insert(number);
  }

  // A voice-off speaker that no cluster took may be hiding in any of them.
  out.held = earlier.held_prefixes.contains(std::string(key_prefix(kind)));
  for (const auto& key : earlier.voice_off) {
    const auto number = key_number(key, kind);
    if (number && !carried.contains(*number)) out.held = true;
  }
  return out;
}

}  // namespace

Result<RekeyResult> rekey(const voiceprints::VoiceVault& vault, Conn& conn, const RekeyInput& input,
                          const EarlierKeys& earlier, std::vector<Clustered>& clusters) {
  const auto voices = QARN_TRY(stored_voices(vault, conn, input));
  RekeyResult out;
  for (const auto kind : input.track_kinds) {
    std::vector<Clustered*> of_track;
    for (auto& c : clusters)
      if (c.plan.kind == kind) of_track.push_back(&c);
    const auto track = rekey_track(kind, earlier, voices, std::move(of_track));
    if (!track.held) continue;
    out.held_tracks.push_back(kind);
    // Any cluster may be the voice-off speaker, a freshly numbered one above
    // all; only a speaker the user confirmed as somebody who keeps their
    // voice is known not to be.
    for (const auto& key : track.keys)
      if (!earlier.kept_confirmed.contains(key)) out.held_keys.insert(key);
  }
  return out;
}

}  // namespace qarn_core::pipeline::speakers
