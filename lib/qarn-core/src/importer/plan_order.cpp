#include "qarn_core/importer/plan_order.hpp"

#include <limits>
#include <tuple>

namespace qarn_core::importer::pair {
namespace {

// Farther than any two dates apart (they lie in the years 2000 to 2100).
constexpr std::uint64_t kNoDayDistance = 1'048'576;
constexpr std::uint64_t kNoTimeDistance = std::numeric_limits<std::int64_t>::max();

std::uint64_t day_distance(const Info& a, const Info& b) {
  if (!a.date || !b.date) return kNoDayDistance;
  const std::int64_t days = a.date->days_until(*b.date);
  return static_cast<std::uint64_t>(days < 0 ? -days : days);
}

std::uint64_t time_distance(const Info& a, const Info& b) {
  if (!a.start_ms || !b.start_ms) return kNoTimeDistance;
  const auto x = static_cast<std::uint64_t>(*a.start_ms), y = static_cast<std::uint64_t>(*b.start_ms);
  // Two's complement: the difference of the larger and the smaller is exact.
  return *a.start_ms < *b.start_ms ? y - x : x - y;
}

}  // namespace

std::uint8_t item_rank(const scan::Item& item) {
  if (const auto* transcript = std::get_if<qarn_import::Transcript>(&item.parsed))
    return scan::format_rank(transcript->format);
  return 9;
}

void sort_candidates(std::vector<Candidate>& candidates, std::span<const Info> infos, std::size_t reference) {
  const Info& ref = infos[reference];
  auto key = [&](const Candidate& c) {
    const Info& info = infos[c.index];
    return std::tuple(info.rank, c.tag, day_distance(ref, info), time_distance(ref, info), c.index);
  };
  std::ranges::stable_sort(candidates, [&](const Candidate& a, const Candidate& b) { return key(a) < key(b); });
}

std::vector<std::size_t> drop_order(std::span<const Info> infos) {
  std::vector<std::size_t> order(infos.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::ranges::stable_sort(order, {}, [&](std::size_t i) { return infos[i].item->bundle == scan::Bundle::Single; });
  return order;
}

bool planned_before(const PlannedMeeting& a, const PlannedMeeting& b) {
  const auto a_ms = a.started ? a.started->sort_ms() : std::nullopt;
  const auto b_ms = b.started ? b.started->sort_ms() : std::nullopt;
  if (a_ms && b_ms && *a_ms != *b_ms) return *a_ms < *b_ms;
  if (a_ms.has_value() != b_ms.has_value()) return a_ms.has_value();
  return a.key < b.key;
}

}  // namespace qarn_core::importer::pair
