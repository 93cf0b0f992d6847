// The front end's side of the child-process breaker: the trip callback that tells the page, and the commands behind
// Try again and the notice the page shows while a kind of child is not started.
#include "corvane/commands/breaker.hpp"

#include <nlohmann/json.hpp>

#include "corvane/shell/state.hpp"
#include "qarn_log/log.hpp"

namespace corvane::commands::breaker {
namespace {

qarn_support::Result<std::shared_ptr<qarn_engine_proto::Breaker>, std::string> shared_breaker(Call& call) {
  auto state = call.state<state::AppState>();
  if (!state) return std::unexpected(state.error());
  if (!(*state)->breaker) return std::unexpected(std::string(kSomethingWentWrong));
  return (*state)->breaker;
}

}  // namespace

std::string to_json(const BreakerTripped& payload) {
  return nlohmann::ordered_json{{"message", payload.message}}.dump(-1, ' ', false,
                                                                   nlohmann::json::error_handler_t::replace);
}

void tripped(App& app, qarn_engine_proto::ChildKind kind) {
  qarn_log::warn(kTarget, "child-process breaker tripped for {}; nothing of that kind starts until Try again",
                 qarn_engine_proto::child_kind_text(kind));
  auto sent = app.emit(kTrippedEvent, to_json({std::string(qarn_engine_proto::kBreakerUserText)}));
  if (!sent) qarn_log::warn(kTarget, "emit {}: {}", kTrippedEvent, sent.error());
}

Reply reset_breaker(Call& call) {
  auto breaker = shared_breaker(call);
  if (!breaker) return std::unexpected(breaker.error());
  (*breaker)->reset();
  (*breaker)->take_notice();
  return json_null();
}

Reply breaker_notice(Call& call) {
  auto breaker = shared_breaker(call);
  if (!breaker) return std::unexpected(breaker.error());
  if (!(*breaker)->any_open()) return json_null();
  return json_string(qarn_engine_proto::kBreakerUserText);
}

std::vector<Command> commands() {
  return {
      {.name = "reset_breaker", .mode = Mode::Immediate, .immediate = reset_breaker},
      {.name = "breaker_notice", .mode = Mode::Immediate, .immediate = breaker_notice},
  };
}

}  // namespace corvane::commands::breaker
