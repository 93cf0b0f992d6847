// A caller broke a rule this library relies on (a matrix of the wrong size, a
// pairing with an owner nobody scored). It is a bug, not a user's mistake, so
// it carries only the rule for the log.
#pragma once

#include <string>

namespace qarn_identity {

struct BrokenInvariant {
  std::string rule;
  friend bool operator==(const BrokenInvariant&, const BrokenInvariant&) = default;
};

}  // namespace qarn_identity
