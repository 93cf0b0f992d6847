// The one order of scored candidates, shared by the gallery and fusing: the
// higher score first in the total order of floats (so even a NaN has a fixed
// place), then the owner, so equal scores come out the same on every run.
#pragma once

#include <compare>

namespace qarn_identity {

template <typename Scored>
bool best_first(const Scored& a, const Scored& b) {
  const auto by_score = std::strong_order(b.score, a.score);
  if (by_score != 0) return by_score < 0;
  return a.owner < b.owner;
}

}  // namespace qarn_identity
