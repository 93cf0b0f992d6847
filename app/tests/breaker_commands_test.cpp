#include "corvane/commands/breaker.hpp"

#include <gtest/gtest.h>

#include <future>

#include "app_test_support.hpp"
#include "corvane/entry/table.hpp"
#include "corvane/shell/state.hpp"
#include "run_within.hpp"

namespace corvane::commands {
namespace {

using namespace std::chrono_literals;
using qarn_engine_proto::ChildKind;
using testing::MemoryLog;
using testing::RecordingApp;
using testing::TempDir;

Answer call(const Dispatcher& dispatcher, App& app, std::string_view name) {
  std::promise<Answer> answered;
  auto future = answered.get_future();
  EXPECT_TRUE(dispatcher.dispatch(app, name, "{}", [&](Answer a) { answered.set_value(std::move(a)); }));
  return qarn_test::get_within(future, "a command's answer");
}

TEST(BreakerCommands, TheNoticeShowsWhileAKindIsOpenAndTryAgainClearsIt) {
  TempDir tmp;
  RecordingApp app;
  auto state = std::make_shared<state::AppState>();
  state->breaker = std::make_shared<qarn_engine_proto::Breaker>(tmp.path() / "logs");
  app.states().manage(state);
  const Dispatcher dispatcher(command_table());

  EXPECT_EQ(call(dispatcher, app, "breaker_notice").json, "null");
  state->breaker->record_unasked(ChildKind::AgentCli, qarn_engine_proto::Death::from("codex", 9, 3s));
  auto notice = call(dispatcher, app, "breaker_notice");
  EXPECT_TRUE(notice.ok);
  EXPECT_EQ(notice.json, json_string(qarn_engine_proto::kBreakerUserText));

  auto reset = call(dispatcher, app, "reset_breaker");
  EXPECT_TRUE(reset.ok);
  EXPECT_EQ(reset.json, "null");
  EXPECT_FALSE(state->breaker->any_open());
  EXPECT_FALSE(state->breaker->take_notice());
  EXPECT_EQ(call(dispatcher, app, "breaker_notice").json, "null");
}

TEST(BreakerCommands, ATripTellsThePageAndOnlyLogsAFailedBroadcast) {
  auto& log = MemoryLog::install();
  RecordingApp app;
  breaker::tripped(app, ChildKind::Engine);
  ASSERT_EQ(app.events().size(), 1u);
  EXPECT_EQ(app.events()[0].first, "breaker://tripped");
  EXPECT_EQ(app.events()[0].second,
            R"({"message":"Something on this PC stopped part of the app. On a work computer that is usually )"
            R"(security software. Ask IT, then press Try again."})");
  EXPECT_EQ(log.matching("child-process breaker tripped for engine; nothing of that kind starts until Try again")
                .size(),
            1u);

  app.refuse_broadcasts();
  breaker::tripped(app, ChildKind::AgentCli);
  EXPECT_EQ(log.matching("WARN corvane::commands::breaker: emit breaker://tripped: no window").size(), 1u);
}

}  // namespace
}  // namespace corvane::commands
