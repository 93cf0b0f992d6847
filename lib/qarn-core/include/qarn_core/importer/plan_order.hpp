// The four orders of the import plan's pairing: which candidate item is
// chosen for a meeting, in which order items are considered when unusable
// ones are dropped, the order of the skipped list and the order of the
// planned meetings the user sees. All are stable: equal keys keep their
// incoming order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "qarn_core/importer/plan.hpp"

namespace qarn_core::importer::pair {

// A transcript's `format_rank`; 9 for any other item.
std::uint8_t item_rank(const scan::Item& item);

// A candidate item for one meeting: a tag the pairing gives it, and its
// index into the `Info` list.
struct Candidate {
  std::uint8_t tag = 0;
  std::size_t index = 0;
  friend bool operator==(const Candidate&, const Candidate&) = default;
};

// Best first, relative to the item at `reference`: by rank, then tag, then
// the distance in days from the reference's date, then in milliseconds from
// its start (a candidate without either sorts after those with), then index.
void sort_candidates(std::vector<Candidate>& candidates, std::span<const Info> infos, std::size_t reference);

// The order in which items are considered when unusable ones are dropped:
// items of a bundle (recording folders, audio pairs) first, then single
// files, each group by index.
std::vector<std::size_t> drop_order(std::span<const Info> infos);

// The skipped list in the order of the items it came from.
template <class Skipped>
std::vector<Skipped> in_item_order(std::vector<std::pair<std::size_t, Skipped>> entries) {
  std::ranges::stable_sort(entries, {}, &std::pair<std::size_t, Skipped>::first);
  std::vector<Skipped> ordered;
  ordered.reserve(entries.size());
  for (auto& entry : entries) ordered.push_back(std::move(entry.second));
  return ordered;
}

bool planned_before(const PlannedMeeting& a, const PlannedMeeting& b);

}  // namespace qarn_core::importer::pair
