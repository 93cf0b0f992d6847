// Dictation as the rest of the desktop program sees it: the start-up switch, and the dictation state that the
// dictation service registers as managed state once it runs.
#include "corvane/dictation/dictation.hpp"

#include <algorithm>

namespace corvane::dictation {

bool wants_toggle(std::span<const std::string> args) {
  return std::ranges::find(args, "--toggle-dictation") != args.end();
}

}  // namespace corvane::dictation
