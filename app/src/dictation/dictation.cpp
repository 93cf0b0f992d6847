#include "corvane/dictation/dictation.hpp"

#include <algorithm>

namespace corvane::dictation {

bool wants_toggle(std::span<const std::string> args) {
  return std::ranges::find(args, "--toggle-dictation") != args.end();
}

}  // namespace corvane::dictation
