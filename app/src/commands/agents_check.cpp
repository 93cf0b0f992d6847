// "test_agent": asks a saved profile's agent one short question the way a
// hand-off would reach it.
#include "corvane/commands/agent_profiles.hpp"
#include "corvane/commands/agents.hpp"
#include "corvane/shell/state.hpp"
#include "qarn_agent/handoff/check.hpp"

namespace corvane::commands::agents {
namespace {

qarn_core::Awaitable<Reply> test_agent(Call call) {
  auto shared = call.state<state::AppState>();
  if (!shared) co_return std::unexpected(std::move(shared.error()));
  auto name = call.string_arg("name");
  if (!name) co_return std::unexpected(std::move(name.error()));
  const qarn_core::settings::Settings settings = (*shared)->settings();
  auto profile = find_profile(settings, *name);
  if (!profile) co_return std::unexpected(std::move(profile.error()));
  if (auto refused = work_pc_refusal(settings, *profile)) co_return refused->to_json();
  auto asked = qarn_agent::handoff::check_agent((*shared)->data_dir, std::move(*profile), settings, (*shared)->breaker);
  const AgentCheck answered = co_await std::move(asked);
  co_return answered.to_json();
}

}  // namespace

std::vector<Command> check_commands() {
  return {{.name = "test_agent", .mode = Mode::Async, .async = test_agent}};
}

}  // namespace corvane::commands::agents
