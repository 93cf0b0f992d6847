// Cluster folding: cleans one track's diarization clusters before they become
// speakers. Microphone clusters that talk mostly while the system audio talks
// are bleed (the far side heard through the loudspeakers); short clusters go
// to the major cluster they sound like, or, without a voice, the one nearest
// in time; majors with the main voice join it. The stage driver and the
// pipeline's identify step run these per track. Pure and infallible; no
// result depends on a hash map's order.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "pipeline/speakers/records.hpp"
#include "qarn_engine_proto/types.hpp"

namespace qarn_core::pipeline::speakers::fold {

using qarn_engine_proto::DiarTurn;

// A cluster with this much clean talk is a major (unless it is an echo).
inline constexpr std::uint64_t kMajorTalkMs = 15000;
// A cluster is bleed when this share of its talk falls on the other track's.
inline constexpr double kEchoShare = 0.6;
// A short cluster joins a major this similar, and this far ahead of the next.
inline constexpr float kJoinSimilarity = 0.7f;
inline constexpr float kJoinMargin = 0.08f;
// Leniently (a microphone track beside system audio), a major with less
// clean talk joins the main voice at a lower similarity.
inline constexpr float kLenientSimilarity = 0.55f;
inline constexpr std::uint64_t kLenientTalkMs = 30000;

// Cluster id to clean talk; a missing cluster has none.
using TalkMap = std::unordered_map<std::uint32_t, std::uint64_t>;
// Cluster id to voice embedding; missing or empty means no usable voice.
using EmbeddingMap = std::unordered_map<std::uint32_t, std::vector<float>>;

struct Major {
  std::span<const float> embedding;
  std::uint64_t talk_ms = 0;
  std::uint32_t id = 0;
};

struct Settled {
  // Cluster to the main cluster it joins; never chained.
  std::unordered_map<std::uint32_t, std::uint32_t> join;
};

struct Folded {
  std::vector<DiarTurn> turns;       // input order and number, some speakers replaced
  std::vector<std::uint32_t> echoes;   // echo clusters that talk here, ascending
  std::vector<std::uint32_t> dropped;  // short clusters that fit none of several majors, ascending
  std::uint64_t folded = 0;            // clusters whose turns were relabelled
};

// Empty spans dropped, the rest sorted and merged (touching ones too).
std::vector<Span> merged(std::vector<Span> spans);
// When anybody talks on the track.
std::vector<Span> talk_spans(const std::vector<DiarTurn>& turns);
// The microphone clusters that are bleed of the other track's talk, ascending.
std::vector<std::uint32_t> bleed_echo(const std::vector<DiarTurn>& turns, const TalkMap& talk,
                                      const std::vector<Span>& other_talk);
Folded fold_short(const std::vector<DiarTurn>& turns, const TalkMap& talk, const std::vector<std::uint32_t>& echo_ids,
                  const EmbeddingMap& embeddings);
// Majors that are the anchor's voice (the one with most clean talk).
Settled settle(const std::vector<Major>& majors, bool lenient);
std::vector<DiarTurn> apply_join(const std::vector<DiarTurn>& turns, const Settled& settled);

}  // namespace qarn_core::pipeline::speakers::fold
