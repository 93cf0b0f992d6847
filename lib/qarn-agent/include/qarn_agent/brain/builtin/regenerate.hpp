// Asking the built-in agent to write a meeting's summary again: wake its
// waiting job, or file a new one when every earlier job is over.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qarn_core/library/error.hpp"

namespace qarn_core {
class Db;
}
namespace qarn_core::settings {
struct Settings;
}

namespace qarn_agent::brain::builtin {

struct RegenerateOutcome {
  std::string message;
  bool queued = false;

  static RegenerateOutcome queued_with(std::string message) { return {std::move(message), true}; }
  // The front-end reply: {"queued":…,"message":…}.
  std::string body() const;
};

qarn_core::Result<RegenerateOutcome> queue_regenerate(const qarn_core::Db& db,
                                                      const qarn_core::settings::Settings& settings,
                                                      std::string_view meeting_id);

// Makes the job ready now; a job that can no longer become ready is left as
// it is.
qarn_core::Result<void> go_now(const qarn_core::Db& db, std::string_view job_id, std::int64_t now);

}  // namespace qarn_agent::brain::builtin
