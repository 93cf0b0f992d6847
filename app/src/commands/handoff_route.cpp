#include "corvane/commands/handoff_route.hpp"

#include "qarn_core/repo/collections.hpp"

namespace corvane::commands::handoff {

qarn_core::Result<std::optional<Route>> route_collection(const qarn_core::Db& db,
                                                         const qarn_core::settings::Settings& settings,
                                                         const std::optional<std::string>& collection_id) {
  const qarn_core::repo::CollectionRepo collections(db);
  // A collection deleted meanwhile has no route; the import itself then says
  // the collection is gone.
  auto filed = collection_id ? collections.get(*collection_id) : collections.by_name(settings.default_collection);
  if (!filed) return std::unexpected(filed.error());
  if (!*filed) return std::optional<Route>();
  auto top = collections.top_level((*filed)->id);
  if (!top) return std::unexpected(top.error());
  auto agent = collections.agent_name(top->id);
  if (!agent) return std::unexpected(agent.error());
  if (!*agent) return std::optional<Route>();
  return std::optional<Route>(Route{.agent = **agent, .executor = "laptop"});
}

}  // namespace corvane::commands::handoff
