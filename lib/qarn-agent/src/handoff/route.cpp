#include "qarn_agent/handoff/route.hpp"

#include <algorithm>

#include "qarn_agent/brain/source.hpp"
#include "qarn_core/repo/collections.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_support/text.hpp"

namespace qarn_agent::handoff {
namespace {

// Not the hand-off executor of this namespace: a job's executor value.
using ExecutorValue = qarn_core::repo::Executor;
using qarn_core::settings::DeviceClass;

}  // namespace

std::optional<ExecutorValue> executor_for(std::string_view agent_name,
                                          const qarn_core::settings::Settings& settings) {
  const auto name = qarn_support::trim(agent_name);
  // The two agents of the other device classes run there, whatever this
  // device's profiles say.
  if (qarn_support::iequals_ascii(name, "Pellam")) return ExecutorValue(ExecutorValue::laptop);
  if (qarn_support::iequals_ascii(name, "Tovik")) return ExecutorValue(ExecutorValue::tovik_core);
  const auto profile = std::ranges::find_if(settings.agents, [name](const auto& p) {
    return qarn_support::iequals_ascii(qarn_support::trim(p.name), name);
  });
  if (profile == settings.agents.end()) return std::nullopt;
  // The built-in agent runs on any device; an agent program only on a
  // device of a class that runs them.
  if (brain::source::is_builtin(*profile)) return own_executor(settings.device_class);
  switch (settings.device_class) {
    case DeviceClass::Brumvel: return ExecutorValue(ExecutorValue::brumvel);
    case DeviceClass::Laptop: return ExecutorValue(ExecutorValue::laptop);
    case DeviceClass::Other: return std::nullopt;
  }
  return std::nullopt;
}

ExecutorValue own_executor(DeviceClass device_class) {
  return device_class == DeviceClass::Brumvel ? ExecutorValue(ExecutorValue::brumvel)
                                              : ExecutorValue(ExecutorValue::laptop);
}

qarn_core::Result<std::optional<Route>> route_collection(const qarn_core::Db& db,
                                                         const qarn_core::settings::Settings& settings,
                                                         const std::optional<std::string>& collection_id) {
  const qarn_core::repo::CollectionRepo collections(db);
  std::string filed_in;
  if (collection_id) {
    filed_in = *collection_id;
  } else {
    auto fallback = collections.by_name(settings.default_collection);
    if (!fallback) return std::unexpected(fallback.error());
    if (!*fallback) return std::optional<Route>();
    filed_in = (*fallback)->id;
  }
  auto top = collections.top_level(filed_in);
  if (!top) {
    if (top.error().is(qarn_core::Error::Kind::NotFound)) return std::optional<Route>();
    return std::unexpected(top.error());
  }
  auto agent = collections.agent_name(top->id);
  if (!agent) return std::unexpected(agent.error());
  if (!*agent) return std::optional<Route>();
  auto executor = executor_for(**agent, settings);
  if (!executor) return std::optional<Route>();
  return std::optional<Route>(Route{.agent_name = std::move(**agent), .executor = *executor});
}

qarn_core::Result<std::optional<Route>> route(const qarn_core::Db& db, const qarn_core::settings::Settings& settings,
                                              std::string_view meeting_id) {
  auto meeting = qarn_core::repo::MeetingRepo(db).get(meeting_id);
  if (!meeting) return std::unexpected(meeting.error());
  if (!*meeting) return std::optional<Route>();
  return route_collection(db, settings, (*meeting)->collection_id);
}

}  // namespace qarn_agent::handoff
