#include "assign/exclusive.hpp"

#include <cmath>
#include <unordered_map>

#include "assign/thresholds.hpp"
#include "qarn_identity/assign/solver.hpp"

namespace qarn_identity::assign {
namespace {

// Far below any sum of real weights, so the solver takes a forbidden pairing
// only where a row has nothing else, and such pairings are dropped.
constexpr std::int64_t kForbidden = -1'000'000'000;

// How much a pairing is worth: the fused score above the voice floor in steps
// of 0.0001, plus 1 so that any allowed pairing beats leaving the cluster out
// (the empty columns weigh 0). Voice below the floor forbids it, whatever the
// hints add.
std::int64_t pairing_weight(const score::Fused* entry) {
  if (!entry || !reaches(entry->voice, kMinVoice)) return kForbidden;
  const std::int64_t above = std::llround((entry->score - kMinVoice) * 10000.0f);
  return std::max<std::int64_t>(above, 0) + 1;
}

}  // namespace

std::expected<std::vector<std::pair<std::size_t, OwnerRef>>, BrokenInvariant> exclusive(
    const Meeting& meeting, const std::vector<std::size_t>& pending, const std::vector<OwnerRef>& owners) {
  // One empty column per row: a cluster may always stay unpaired, and rows
  // never outnumber columns.
  const std::size_t rows = pending.size(), cols = owners.size() + pending.size();
  std::vector<std::int64_t> weights(rows * cols, 0);
  for (std::size_t r = 0; r < rows; ++r) {
    std::unordered_map<OwnerRef, const score::Fused*> scored;
    for (const auto& f : meeting.scores[pending[r]]) scored.emplace(f.owner, &f);
    for (std::size_t c = 0; c < owners.size(); ++c) {
      const auto it = scored.find(owners[c]);
      weights[r * cols + c] = pairing_weight(it == scored.end() ? nullptr : it->second);
    }
  }
  const auto columns = max_weight_assignment(rows, cols, weights);
  if (!columns) return std::unexpected(columns.error());

  std::vector<std::pair<std::size_t, OwnerRef>> pairs;
  for (std::size_t r = 0; r < rows; ++r) {
    const std::size_t c = (*columns)[r];
    if (c < owners.size() && weights[r * cols + c] != kForbidden) pairs.emplace_back(pending[r], owners[c]);
  }
  return pairs;
}

}  // namespace qarn_identity::assign
