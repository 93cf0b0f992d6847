// The pairing of scanned items into meetings: which note gets which
// transcript and recording, what stands alone, what is left out and why,
// and where a choice between candidates was made. `plan` runs it once over
// a scan and turns its groups into planned meetings.
#pragma once

#include <span>
#include <utility>
#include <vector>

#include "qarn_core/importer/plan.hpp"

namespace qarn_core::importer::pair {

struct PairingResult {
  // In the order the meetings were found.
  std::vector<Slots> groups;
  // In the order the choices were made.
  std::vector<Conflict> conflicts;
  // (item index, entry), in the order the items were dropped.
  std::vector<std::pair<std::size_t, Skipped>> skipped;
};

PairingResult run_pairing(std::span<const Info> infos, std::span<const PlanItem> items);

}  // namespace qarn_core::importer::pair
