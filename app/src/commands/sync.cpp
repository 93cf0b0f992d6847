#include "corvane/commands/sync.hpp"

#include "qarn_log/log.hpp"

namespace corvane::commands::sync {

// Without the sync loop and its recordings worker there is nobody to ask, so
// nothing is fetched.
void SyncHandle::fetch_on_open(std::string_view meeting_id) {
  qarn_log::debug("corvane::commands::sync", "recording of {} not fetched: sync is not running", meeting_id);
}

}  // namespace corvane::commands::sync
