// Which agent receives the meetings filed in a collection: the agent named on
// the collection's top-level collection, run by its executor.
#pragma once

#include <optional>
#include <string>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_core/settings/settings.hpp"

namespace corvane::commands::handoff {

struct Route {
  std::string agent;
  std::string executor;
};

// None when the collection (or, when none is given, the settings' default
// collection) does not exist, or when the top-level collection names no agent.
// Agents run on this computer ("laptop"): no other executor can be chosen for
// an agent yet.
qarn_core::Result<std::optional<Route>> route_collection(const qarn_core::Db& db,
                                                         const qarn_core::settings::Settings& settings,
                                                         const std::optional<std::string>& collection_id);

}  // namespace corvane::commands::handoff
