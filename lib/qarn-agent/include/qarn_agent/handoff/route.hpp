// Where a meeting's hand-off goes: the agent named on the top-level
// collection of the meeting's collection, and the executor value that says
// which class of device may run it. A meeting without a route goes to no
// agent. Used by the hand-off filing, the import planner and the sync-folder
// transport.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_core/repo/agents.hpp"
#include "qarn_core/settings/settings.hpp"

namespace qarn_agent::handoff {

inline constexpr std::string_view kTarget = "qarn_agent::handoff";

struct Route {
  // As the collection stores it.
  std::string agent_name;
  qarn_core::repo::Executor executor;
  friend bool operator==(const Route&, const Route&) = default;
};

// The executor value of an agent: "Pellam" and "Tovik" have fixed ones; any
// other agent needs a profile in the settings, and the device class decides.
// None when the agent runs nowhere.
std::optional<qarn_core::repo::Executor> executor_for(std::string_view agent_name,
                                                      const qarn_core::settings::Settings& settings);

// The executor value of a device of this class.
qarn_core::repo::Executor own_executor(qarn_core::settings::DeviceClass device_class);

// The route of a collection, or of the settings' default collection when
// none is given. A collection gone missing routes nowhere; a chain of
// parents too deep to walk is an error.
qarn_core::Result<std::optional<Route>> route_collection(const qarn_core::Db& db,
                                                         const qarn_core::settings::Settings& settings,
                                                         const std::optional<std::string>& collection_id);

// The route of a meeting's collection; none for a missing meeting.
qarn_core::Result<std::optional<Route>> route(const qarn_core::Db& db, const qarn_core::settings::Settings& settings,
                                              std::string_view meeting_id);

}  // namespace qarn_agent::handoff
