#include "qarn_core/pipeline/merge.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "qarn_core/vocabulary/lexicon.hpp"

namespace qarn_core::pipeline::merge {
namespace {

constexpr auto kMaxMs = std::numeric_limits<std::int64_t>::max();
constexpr auto kMinMs = std::numeric_limits<std::int64_t>::min();

std::int64_t capped(std::uint64_t ms) {
  return ms > static_cast<std::uint64_t>(kMaxMs) ? kMaxMs : static_cast<std::int64_t>(ms);
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) return b > 0 ? kMaxMs : kMinMs;
  return out;
}

void renumber(std::vector<repo::WordRow>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].idx = static_cast<std::int64_t>(i);
}

double jaro(std::u32string_view a, std::u32string_view b) {
  if (a.empty() || b.empty()) return 0;
  const std::size_t longer = std::max(a.size(), b.size());
  const std::size_t distance = longer / 2 >= 1 ? longer / 2 - 1 : 0;
  std::vector<bool> a_matched(a.size()), b_matched(b.size());
  std::size_t matches = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::size_t from = i > distance ? i - distance : 0;
    const std::size_t to = std::min(i + distance + 1, b.size());
    for (std::size_t j = from; j < to; ++j) {
      if (b_matched[j] || a[i] != b[j]) continue;
      a_matched[i] = b_matched[j] = true;
      ++matches;
      break;
    }
  }
  if (matches == 0) return 0;
  std::size_t out_of_order = 0;
  for (std::size_t i = 0, j = 0; i < a.size(); ++i) {
    if (!a_matched[i]) continue;
    while (!b_matched[j]) ++j;
    if (a[i] != b[j]) ++out_of_order;
    ++j;
  }
  const double m = static_cast<double>(matches);
  const double t = static_cast<double>(out_of_order) / 2.0;
  return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) + (m - t) / m) / 3.0;
}

}  // namespace

double jaro_winkler(std::u32string_view a, std::u32string_view b) {
  const double j = jaro(a, b);
  std::size_t prefix = 0;
  while (prefix < 4 && prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
  return j + 0.1 * static_cast<double>(prefix) * (1.0 - j);
}

std::vector<repo::WordRow> to_rows(std::vector<qarn_engine_proto::Word> words, repo::TrackKind kind,
                                   std::string_view speaker_key) {
  std::ranges::stable_sort(words, [](const auto& x, const auto& y) {
    return std::pair(x.start_ms, x.end_ms) < std::pair(y.start_ms, y.end_ms);
  });
  std::vector<repo::WordRow> rows;
  rows.reserve(words.size());
  for (auto& word : words) {
    repo::WordRow row;
    row.track_kind = kind;
    row.idx = static_cast<std::int64_t>(rows.size());
    row.start_ms = capped(word.start_ms);
    row.end_ms = std::clamp(capped(word.end_ms), row.start_ms, saturating_add(row.start_ms, kMaxWordMs));
    row.text = std::move(word.text);
    if (word.conf && std::isfinite(*word.conf)) row.conf = word.conf;
    row.speaker_key = std::string(speaker_key);
    rows.push_back(std::move(row));
  }
  return rows;
}

SystemCopies::SystemCopies(const std::vector<repo::WordRow>& rows) {
  entries_.reserve(rows.size());
  for (const auto& row : rows) entries_.push_back(Entry{row.start_ms, lexicon::flatten(row.text)});
  std::ranges::stable_sort(entries_, {}, &Entry::start_ms);
}

bool SystemCopies::has(const repo::WordRow& row) const {
  auto letters = lexicon::flatten(row.text);
  if (letters.empty() || entries_.empty()) return false;
  const auto low = saturating_add(row.start_ms, -kCopyWindowMs);
  const auto high = saturating_add(row.start_ms, kCopyWindowMs);
  auto it = std::ranges::lower_bound(entries_, low, {}, &Entry::start_ms);
  for (; it != entries_.end() && it->start_ms <= high; ++it) {
    if (it->letters.empty()) continue;
    if (jaro_winkler(letters, it->letters) >= kCopySimilarity) return true;
  }
  return false;
}

std::vector<repo::WordRow> dedup_bleed(std::vector<repo::WordRow> mic, const std::vector<repo::WordRow>& system) {
  SystemCopies copies(system);
  std::erase_if(mic, [&](const repo::WordRow& row) { return copies.has(row); });
  renumber(mic);
  return mic;
}

std::vector<repo::WordRow> drop_spans(std::vector<repo::WordRow> rows,
                                      const std::vector<std::pair<std::uint64_t, std::uint64_t>>& spans) {
  if (spans.empty()) return rows;
  auto inside = [&](const repo::WordRow& row) {
    if (row.track_kind != repo::TrackKind::Mic) return false;
    // The midpoint without overflow: floor of the exact mean.
    const std::int64_t mid = (row.start_ms >> 1) + (row.end_ms >> 1) + (row.start_ms & row.end_ms & 1);
    if (mid < 0) return false;
    const auto at = static_cast<std::uint64_t>(mid);
    return std::ranges::any_of(spans, [at](const auto& span) { return span.first <= at && at <= span.second; });
  };
  if (std::erase_if(rows, inside) > 0) renumber(rows);
  return rows;
}

}  // namespace qarn_core::pipeline::merge
