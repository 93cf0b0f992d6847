#include "qarn_agent/brain/source.hpp"

#include <algorithm>
#include <utility>

#include "qarn_core/text/text.hpp"

namespace qarn_agent::brain::source {
namespace {

namespace overview = qarn_core::models::overview;
using qarn_core::agent_profile::AgentProfile;

bool is_builtin(const AgentProfile& profile) {
  return qarn_core::iequals_ascii(qarn_core::trim(profile.name), kBuiltinAgentName);
}

bool uses_local_server(const AgentProfile& profile) {
  return std::holds_alternative<qarn_core::agent_profile::Local>(profile.engine);
}

}  // namespace

const AgentProfile* builtin_profile(const qarn_core::settings::Settings& settings) {
  const auto found = std::ranges::find_if(settings.agents, is_builtin);
  return found == settings.agents.end() ? nullptr : &*found;
}

AgentProfile* builtin_profile(qarn_core::settings::Settings& settings) {
  // The same profile, reached through a settings record the caller may change.
  return const_cast<AgentProfile*>(builtin_profile(std::as_const(settings)));
}

overview::SummaryProfile local_summary_profile(const qarn_core::settings::Settings& settings) {
  const auto* profile = builtin_profile(settings);
  if (profile == nullptr) return overview::NoSource{};
  if (!uses_local_server(*profile)) return overview::Remote{};
  overview::Local local;
  if (profile->model) {
    const auto model = qarn_core::trim(*profile->model);
    if (!model.empty()) local.model = std::string(model);
  }
  return local;
}

bool set_local_model(qarn_core::settings::Settings& settings, std::string_view model) {
  const auto trimmed = qarn_core::trim(model);
  if (trimmed.empty()) return false;
  auto* profile = builtin_profile(settings);
  if (profile == nullptr || !uses_local_server(*profile)) return false;
  profile->model = std::string(trimmed);
  return true;
}

}  // namespace qarn_agent::brain::source
