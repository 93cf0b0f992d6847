#include "qarn_detect/error.hpp"

#include <fmt/format.h>

namespace qarn_detect {

std::string Error::text() const { return fmt::format("{} failed (Linux error {}).", step, status); }

}  // namespace qarn_detect
