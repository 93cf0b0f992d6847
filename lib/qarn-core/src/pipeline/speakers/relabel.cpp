#include "pipeline/speakers/relabel.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <tuple>

#include "pipeline/speakers/echoes.hpp"
#include "pipeline/speakers/keys.hpp"

namespace qarn_core::pipeline::speakers {
namespace {

struct TimedSpan {
  std::int64_t start = 0;
  std::int64_t end = 0;
};

struct Labelled {
  std::string_view key;
  TimedSpan span;
};

// Span bounds are u64; word times are i64.
std::int64_t capped(std::uint64_t ms) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  return ms > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(ms);
}

// Half-open: a word whose midpoint is a span's end is not inside it.
bool contains(const TimedSpan& s, std::int64_t m) { return s.start <= m && m < s.end; }

std::optional<std::string_view> containing_key(const std::vector<Labelled>& spans, std::int64_t a, std::int64_t b,
                                               std::int64_t m) {
  const Labelled* best = nullptr;
  std::int64_t best_overlap = 0;
  for (const auto& l : spans) {
    if (!contains(l.span, m)) continue;
    const auto overlap = std::max<std::int64_t>(0, std::min(l.span.end, b) - std::max(a, l.span.start));
    if (!best || std::tuple(-overlap, l.span.start, l.key) < std::tuple(-best_overlap, best->span.start, best->key)) {
      best = &l;
      best_overlap = overlap;
    }
  }
  if (!best) return std::nullopt;
  return best->key;
}

std::optional<std::string_view> nearby_key(const std::vector<Labelled>& spans, std::int64_t m) {
  const Labelled* best = nullptr;
  __int128 best_distance = 0;
  for (const auto& l : spans) {
    // In 128 bits: spans far from the word must not wrap into "near".
    const __int128 distance = m < l.span.start ? __int128(l.span.start) - m : __int128(m) - l.span.end;
    if (distance > kNearSpanMs) continue;
    if (!best || std::tuple(distance, l.span.start, l.key) < std::tuple(best_distance, best->span.start, best->key)) {
      best = &l;
      best_distance = distance;
    }
  }
  if (!best) return std::nullopt;
  return best->key;
}

}  // namespace

std::vector<repo::WordRow> relabel_words(std::vector<repo::WordRow> rows, repo::TrackKind kind,
                                         std::span<const SpeakerPlan> kept, std::span<const SpeakerPlan> dropped,
                                         const merge::SystemCopies& copies) {
  std::vector<Labelled> labelled;
  for (const auto& plan : kept)
    for (const auto& [start, end] : plan.spans) labelled.push_back({plan.key, {capped(start), capped(end)}});
  std::vector<TimedSpan> echo_spans;
  for (const auto& plan : dropped)
    for (const auto& [start, end] : plan.spans) echo_spans.push_back({capped(start), capped(end)});

  std::vector<repo::WordRow> out;
  out.reserve(rows.size());
  for (auto& row : rows) {
    // A word of zero or negative length is placed by its start.
    const std::int64_t a = row.start_ms, b = std::max(row.end_ms, row.start_ms);
    const auto m = static_cast<std::int64_t>(a + (static_cast<__int128>(b) - a) / 2);
    std::optional<std::string_view> key = containing_key(labelled, a, b, m);
    if (!key && std::ranges::any_of(echo_spans, [m](const TimedSpan& s) { return contains(s, m); })) {
      if (copies.has(row)) continue;
      key = kMixedDefaultKey;  // heard in an echo but not a repeat: nobody known said it
    }
    if (!key) key = nearby_key(labelled, m);
    row.speaker_key = std::string(key ? *key : default_key(kind));
    row.idx = static_cast<std::int64_t>(out.size());
    out.push_back(std::move(row));
  }
  return out;
}

std::set<std::string> silent_keys(const std::vector<repo::WordRow>& rows, const SilentInput& input) {
  const auto copies = system_copies(rows);
  std::set<std::string> silent;
  for (const auto kind : input.kinds) {
    std::vector<repo::WordRow> track_rows;
    for (const auto& row : rows)
      if (row.track_kind == kind) track_rows.push_back(row);
    if (track_rows.empty()) continue;
    std::vector<SpeakerPlan> kept, dropped;
    for (const auto& c : input.kept)
      if (c.plan.kind == kind) kept.push_back(c.plan);
    for (const auto& c : input.echoes)
      if (c.plan.kind == kind) dropped.push_back(c.plan);
    for (const auto& plan : input.echo_plans)
      if (plan.kind == kind) dropped.push_back(plan);
    const auto relabelled = relabel_words(std::move(track_rows), kind, kept, dropped, copies);
    std::set<std::string_view> heard;
    for (const auto& row : relabelled)
      if (row.speaker_key) heard.insert(*row.speaker_key);
    for (const auto& plan : kept)
      if (!heard.contains(plan.key)) silent.insert(plan.key);
  }
  return silent;
}

}  // namespace qarn_core::pipeline::speakers
