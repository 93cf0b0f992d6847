// The state of a fresh data folder as the back-end start opens it, on which
// the agent commands run through the real command table the way the page
// calls them.
#pragma once

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "../../lib/qarn-audio/tests/fake_device_host.hpp"
#include "app_test_support.hpp"
#include "corvane/bridge/bridge.hpp"
#include "corvane/entry/table.hpp"
#include "corvane/shell/state.hpp"
#include "run_within.hpp"

namespace corvane::testing {

class AgentTestApp : public ::testing::Test {
 protected:
  using json = nlohmann::ordered_json;

  void SetUp() override {
    auto opened = state::open_with_breaker(dir_.path(), nullptr, {}, nullptr,
                                           std::make_shared<qarn_audio::testing::FakeHost>());
    ASSERT_TRUE(opened) << opened.error().why;
    state_ = opened->state;
    app_.states().manage(state_);
  }

  // The page's call: {"ok": bool, "value" or "error": ...}.
  json call(std::string_view command, const json& args) {
    const commands::Dispatcher dispatcher(commands::command_table());
    std::promise<commands::Answer> answered;
    EXPECT_TRUE(dispatcher.dispatch(app_, command, args.dump(),
                                    [&](commands::Answer a) { answered.set_value(std::move(a)); }));
    const commands::Answer answer = qarn_test::get_within(answered.get_future(), "a command's answer");
    const json value = json::parse(answer.json);
    return answer.ok ? json{{"ok", true}, {"value", value}} : json{{"ok", false}, {"error", value}};
  }

  // The value of a call that must succeed.
  json value(std::string_view command, const json& args) {
    const json answer = call(command, args);
    EXPECT_TRUE(answer["ok"]) << command << " " << args.dump() << ": " << answer.dump();
    return answer.value("value", json());
  }

  // The sentence of a call that must fail.
  std::string refused(std::string_view command, const json& args) {
    const json answer = call(command, args);
    EXPECT_FALSE(answer["ok"]) << command << " " << args.dump() << ": " << answer.dump();
    return answer.value("error", "");
  }

  TempDir dir_;
  RecordingApp app_;
  std::shared_ptr<state::AppState> state_;
};

}  // namespace corvane::testing
