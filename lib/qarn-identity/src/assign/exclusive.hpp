// The exclusive matching of a meeting's pending clusters with owners.
#pragma once

#include <cstddef>
#include <expected>
#include <utility>
#include <vector>

#include "assign/meeting.hpp"

namespace qarn_identity::assign {

// Pairs each pending cluster with at most one owner and each owner with at
// most one cluster, maximising the summed weight; a cluster may stay unpaired.
// Pairs come in the order of `pending`.
std::expected<std::vector<std::pair<std::size_t, OwnerRef>>, BrokenInvariant> exclusive(
    const Meeting& meeting, const std::vector<std::size_t>& pending, const std::vector<OwnerRef>& owners);

}  // namespace qarn_identity::assign
