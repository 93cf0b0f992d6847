// The import plan's pairing: scanned items become planned meetings. What is
// here so far is the pairing's view of one scanned item, which its orderings
// (plan_order.hpp) read.
#pragma once

#include <cstdint>
#include <optional>

#include "qarn_core/importer/scan.hpp"
#include "qarn_import/time.hpp"

namespace qarn_core::importer::plan {

// One scanned item as the pairing sees it.
struct Info {
  // The item's format rank (`item_rank`); lower is preferred.
  std::uint8_t rank = 9;
  // The day the item's meeting took place, when known.
  std::optional<qarn_import::Date> date;
  // The meeting's start in Unix milliseconds, when known.
  std::optional<std::int64_t> start_ms;
  // The item described; the scan result outlives the pairing.
  const scan::Item* item = nullptr;
};

}  // namespace qarn_core::importer::plan
