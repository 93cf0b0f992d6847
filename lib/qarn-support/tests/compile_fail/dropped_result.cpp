// Built only by the build-time checks in CTest: a caller that drops a failed
// result must not compile (Support.DroppedResultDoesNotCompile). Built with
// QARN_PROBE_USES_RESULT the same caller uses the result and must compile
// (Support.UsedResultCompiles), so the first check cannot pass because of an
// unrelated error.
#include <string>

#include "qarn_support/result.hpp"

namespace {

qarn_support::Result<void, std::string> save() { return std::unexpected(std::string("the disk is full")); }

}  // namespace

int save_and_forget() {
#ifdef QARN_PROBE_USES_RESULT
  if (!save()) return 1;
#else
  save();
#endif
  return 0;
}
