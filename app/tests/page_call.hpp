// A front-end command called the way the page calls it: through the
// program's real command table, waiting for its one answer.
#pragma once

#include <future>
#include <string_view>

#include <nlohmann/json.hpp>

#include "corvane/bridge/bridge.hpp"
#include "corvane/entry/table.hpp"
#include "corvane/shell/app.hpp"
#include "run_within.hpp"

namespace corvane::testing {

// {"ok": true, "value": ...} or {"ok": false, "error": sentence}.
inline nlohmann::json page_call(App& app, std::string_view command, const nlohmann::json& args) {
  const commands::Dispatcher dispatcher(commands::command_table());
  std::promise<commands::Answer> answered;
  const bool known =
      dispatcher.dispatch(app, command, args.dump(), [&](commands::Answer a) { answered.set_value(std::move(a)); });
  if (!known) return {{"ok", false}, {"error", "no command " + std::string(command)}};
  const commands::Answer answer = qarn_test::get_within(answered.get_future(), "a command's answer");
  const auto value = nlohmann::json::parse(answer.json);
  if (answer.ok) return {{"ok", true}, {"value", value}};
  return {{"ok", false}, {"error", value}};
}

}  // namespace corvane::testing
