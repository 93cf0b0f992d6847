// What assignment knows of one meeting, and the judgement of one pairing of a
// cluster with an owner.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "qarn_identity/assign.hpp"

namespace qarn_identity::assign {

// The owner's entry in a fused list; null when absent.
const score::Fused* find_scored(std::span<const score::Fused> fused, const OwnerRef& owner);

struct Meeting {
  std::vector<std::size_t> rows;  // clusters long enough to match, by speaker key
  std::optional<OwnerRef> owner;  // the device owner
  std::span<const ClusterInput> clusters;
  std::vector<std::vector<score::Fused>> scores;  // per cluster, best first

  // `Decided` or `Undecided` for the cluster `row` and an owner in its scores.
  std::expected<Assignment, BrokenInvariant> decided(std::size_t row, const OwnerRef& owner) const;

 private:
  bool leads_other_clusters(std::size_t row, const OwnerRef& owner, float voice) const;
};

}  // namespace qarn_identity::assign
