#include "qarn_identity/owner.hpp"

#include <cstdio>

namespace qarn_identity {

const std::string& OwnerRef::id() const {
  if (const auto* person = as_person()) return person->value;
  return as_identity()->id;
}

std::string unknown_label(std::uint32_t number) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04u", static_cast<unsigned>(number));
  return std::string("Unknown-") + digits;
}

}  // namespace qarn_identity
