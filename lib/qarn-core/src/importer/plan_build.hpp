// The steps of planning that the user's overrides run again: one group of
// items made a planned meeting, and the whole plan put in order.
#pragma once

#include <span>
#include <utility>
#include <vector>

#include "qarn_core/importer/plan.hpp"

namespace qarn_core::importer::pair {

PlannedMeeting build(const Slots& slots, std::span<const PlanItem> items);

// The plan from its groups: meetings built and ordered, the unpaired ones
// listed, skipped entries in item order.
ImportPlan finish(std::vector<PlanItem> items, std::span<const Slots> slots, std::vector<Conflict> conflicts,
                  std::vector<std::pair<std::size_t, Skipped>> skipped);

}  // namespace qarn_core::importer::pair
