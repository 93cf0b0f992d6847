// Transcript excerpts around full-text hits.
#include "qarn_agent/brain/ask/excerpts.hpp"

#include <algorithm>
#include <limits>

namespace qarn_agent::brain::ask {
namespace {

constexpr std::size_t kNoRank = std::numeric_limits<std::size_t>::max();

// The best rank of the hit lines in [first, end), or `kNoRank`.
std::size_t best_rank(const HitMap& hits, std::size_t first, std::size_t end) {
  std::size_t best = kNoRank;
  for (const auto& [line, rank] : hits) {
    if (line >= first && line < end) best = std::min(best, rank);
  }
  return best;
}

}  // namespace

std::vector<ExcerptRange> excerpts_around(std::span<const Line> lines, const HitMap& hits) {
  if (lines.empty()) return {};
  const std::size_t last = lines.size() - 1;
  std::vector<LineRange> windows;  // inclusive ends while merging
  for (const auto& [line, rank] : hits) {
    if (line > last) continue;
    windows.push_back({line == 0 ? 0 : line - 1, std::min(line + 1, last)});
  }
  std::ranges::sort(windows, [](const LineRange& a, const LineRange& b) {
    return a.first != b.first ? a.first < b.first : a.end < b.end;
  });
  std::vector<LineRange> merged;
  for (const auto& window : windows) {
    if (!merged.empty() && window.first <= merged.back().end + 1) {
      merged.back().end = std::max(merged.back().end, window.end);
    } else {
      merged.push_back(window);
    }
  }

  std::vector<ExcerptRange> out;
  for (const auto& window : merged) {
    const std::size_t end = window.end + 1;
    const std::size_t window_rank = best_rank(hits, window.first, end);
    for (const auto& piece : pieces(lines.subspan(window.first, end - window.first))) {
      const LineRange range{window.first + piece.first, window.first + piece.end};
      const std::size_t rank = best_rank(hits, range.first, range.end);
      out.push_back({rank == kNoRank ? window_rank : rank, range});
    }
  }
  std::ranges::stable_sort(out, [](const ExcerptRange& a, const ExcerptRange& b) {
    return a.rank != b.rank ? a.rank < b.rank : a.lines.first < b.lines.first;
  });
  return out;
}

Source excerpt(const std::string& meeting_id, const Meta& meta, std::span<const Line> lines) {
  Source out{.meeting_id = meeting_id, .title = meta.title, .started_at = meta.started_at,
             .at_ms = lines.front().start_ms, .kind = SourceKind::Excerpt};
  for (const auto& line : lines) {
    if (!out.text.empty()) out.text += '\n';
    out.text += line.line;
  }
  return out;
}

qarn_core::Result<std::vector<Source>> global_excerpts(const qarn_core::Db& db, const std::vector<MeetingHits>& groups,
                                                       const PeopleNames& names, Metas& metas) {
  std::vector<std::pair<std::size_t, Source>> ranked;
  for (const auto& group : groups) {
    const auto meta = QARN_TRY(metas.get(group.meeting_id));
    if (!meta) continue;
    const auto lines = QARN_TRY(transcript_lines(db, group.meeting_id, names));
    std::unordered_map<std::string_view, std::size_t> index;
    for (std::size_t i = 0; i < lines.size(); ++i) index.emplace(lines[i].turn_id, i);
    HitMap hits;
    for (const auto& [turn_id, rank] : group.hits) {
      if (const auto at = index.find(turn_id); at != index.end()) hits.emplace(at->second, rank);
    }
    for (const auto& range : excerpts_around(lines, hits)) {
      const std::span<const Line> covered(lines.data() + range.lines.first, range.lines.end - range.lines.first);
      ranked.emplace_back(range.rank, excerpt(group.meeting_id, *meta, covered));
    }
  }
  std::ranges::stable_sort(ranked, {}, &std::pair<std::size_t, Source>::first);
  std::vector<Source> out;
  out.reserve(ranked.size());
  for (auto& [rank, source] : ranked) out.push_back(std::move(source));
  return out;
}

}  // namespace qarn_agent::brain::ask
