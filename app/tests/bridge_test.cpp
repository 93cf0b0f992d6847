#include "corvane/bridge/bridge.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <set>
#include <stdexcept>

#include "app_test_support.hpp"
#include "corvane/bridge/blocking.hpp"
#include "corvane/entry/table.hpp"
#include "corvane/shell/warnings.hpp"
#include "run_within.hpp"

namespace corvane::commands {
namespace {

using ::testing::HasSubstr;
using testing::RecordingApp;

// Dispatches and waits for the one answer.
std::optional<Answer> call(const Dispatcher& dispatcher, App& app, std::string_view name, std::string_view args) {
  auto answered = std::make_shared<std::promise<Answer>>();
  auto future = answered->get_future();
  if (!dispatcher.dispatch(app, name, args, [answered](Answer a) { answered->set_value(std::move(a)); }))
    return std::nullopt;
  return qarn_test::get_within(future, "a command's answer");
}

TEST(CommandTable, ListsEveryNameOnceWithTwentyTwoImmediate) {
  const Dispatcher dispatcher(command_table());
  const auto table = command_table();
  std::set<std::string_view> names;
  int immediate = 0;
  for (const auto& command : table) {
    names.insert(command.name);
    immediate += command.mode == Mode::Immediate;
    EXPECT_TRUE(command.mode == Mode::Immediate ? bool(command.immediate) : bool(command.async)) << command.name;
  }
  EXPECT_EQ(table.size(), 162u);
  EXPECT_EQ(names.size(), 162u);
  EXPECT_EQ(immediate, 22);
}

TEST(CommandTable, HasEveryPageCommandOnceInTheModeThePageExpects) {
  const auto table = command_table();
  std::map<std::string_view, std::vector<Mode>> modes;
  for (const auto& command : table) modes[command.name].push_back(command.mode);
  ASSERT_EQ(page_commands().size(), 162u);
  EXPECT_EQ(table.size(), page_commands().size());
  for (const auto& page_command : page_commands())
    EXPECT_THAT(modes[page_command.name], ::testing::ElementsAre(page_command.mode)) << page_command.name;
}

// Without the state they need, the built modules' commands say the app is
// still starting; a placeholder would say the part is missing.
TEST(CommandTable, TheBuiltModulesAnswerTheirOwnNames) {
  const Dispatcher dispatcher(command_table());
  RecordingApp app;
  for (std::string_view name : {"startup_warnings", "reset_breaker", "breaker_notice", "start_recording",
                                "stop_recording", "recording_status", "list_meetings", "search", "sidebar_counts",
                                "list_collections", "get_meeting", "meeting_words"}) {
    auto answer = call(dispatcher, app, name, "{}");
    ASSERT_TRUE(answer) << name;
    EXPECT_FALSE(answer->ok) << name;
    EXPECT_THAT(answer->json, HasSubstr("The app is still starting.")) << name;
  }
}

TEST(CommandTable, AModuleEntryTakesThePlaceOfThePlaceholder) {
  std::vector<Command> built;
  built.push_back({.name = "search", .mode = Mode::Async, .async = [](Call) -> qarn_core::Awaitable<Reply> {
                     co_return json_string("found");
                   }});
  built.push_back({.name = "get_settings", .mode = Mode::Immediate, .immediate = [](Call&) -> Reply { return "{}"; }});
  const auto table = gather(built);
  EXPECT_EQ(table.size(), page_commands().size());
  EXPECT_EQ(std::ranges::count(table, std::string_view("search"), &Command::name), 1);

  const Dispatcher dispatcher(table);
  RecordingApp app;
  EXPECT_EQ(call(dispatcher, app, "search", "{}")->json, R"("found")");
  EXPECT_EQ(call(dispatcher, app, "get_settings", "{}")->json, "{}");
  EXPECT_EQ(call(dispatcher, app, "list_meetings", "{}")->json, json_string(kNotAvailable));

  // A name two modules answer stays twice, for the table check above to see.
  built.push_back(built.front());
  EXPECT_EQ(std::ranges::count(gather(built), std::string_view("search"), &Command::name), 2);
}

TEST(CommandTable, NamesMatchExactly) {
  const Dispatcher dispatcher(command_table());
  RecordingApp app;
  for (std::string_view name : {"Search", "sync_set", "search ", "", "startup_warnings\n"})
    EXPECT_FALSE(dispatcher.dispatch(app, name, "{}", [](Answer) { FAIL() << "answered an unknown name"; }))
        << name;
  // The exact name reaches its command, which finds no library here.
  auto answer = call(dispatcher, app, "list_tasks", "{}");
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  EXPECT_THAT(answer->json, HasSubstr("The app is still starting."));
}

TEST(CommandTable, StartupWarningsAnswersTheListOrThatItIsNotThereYet) {
  const Dispatcher dispatcher(command_table());
  RecordingApp app;
  auto early = call(dispatcher, app, "startup_warnings", "{}");
  ASSERT_TRUE(early);
  EXPECT_FALSE(early->ok);
  EXPECT_THAT(early->json, HasSubstr("The app is still starting."));

  warnings::StartupWarnings list;
  app.states().manage(std::make_shared<warnings::StartupWarnings>(list));
  EXPECT_EQ(call(dispatcher, app, "startup_warnings", "null")->json, "[]");
  list.push("Changes made outside the app will not show here until the app is restarted.");
  EXPECT_EQ(call(dispatcher, app, "startup_warnings", "{}")->json,
            R"(["Changes made outside the app will not show here until the app is restarted."])");
}

// A small table with the shapes real commands take.
Dispatcher probe_dispatcher(std::shared_ptr<std::atomic<int>> side_effects) {
  std::vector<Command> table;
  table.push_back({.name = "echo", .mode = Mode::Async, .async = [side_effects](Call c) -> qarn_core::Awaitable<Reply> {
                     auto text = c.string_arg("text");
                     if (!text) co_return std::unexpected(text.error());
                     ++*side_effects;
                     auto work = [t = *text]() -> Reply { return json_string(t); };
                     co_return co_await blocking(std::move(work));
                   }});
  table.push_back({.name = "nothing", .mode = Mode::Immediate, .immediate = [](Call&) -> Reply { return json_null(); }});
  table.push_back({.name = "explode", .mode = Mode::Async, .async = [](Call) -> qarn_core::Awaitable<Reply> {
                     auto work = []() -> Reply { throw std::runtime_error("disk on fire"); };
                     co_return co_await blocking(std::move(work));
                   }});
  return Dispatcher(std::move(table));
}

TEST(Dispatcher, AnswersValuesNullMissingKeysAndFailedTasks) {
  testing::MemoryLog& log = testing::MemoryLog::install();
  auto side_effects = std::make_shared<std::atomic<int>>(0);
  const Dispatcher dispatcher = probe_dispatcher(side_effects);
  RecordingApp app;

  auto echoed = call(dispatcher, app, "echo", R"({"text":"héllo \"you\""})");
  EXPECT_TRUE(echoed->ok);
  EXPECT_EQ(echoed->json, R"("héllo \"you\"")");
  EXPECT_EQ(call(dispatcher, app, "nothing", "{}")->json, "null");

  auto missing = call(dispatcher, app, "echo", R"({"txt":"x"})");
  EXPECT_FALSE(missing->ok);
  EXPECT_THAT(missing->json, HasSubstr("missing required key text"));
  auto wrong_type = call(dispatcher, app, "echo", R"({"text":5})");
  EXPECT_THAT(wrong_type->json, HasSubstr("`text`"));
  EXPECT_EQ(side_effects->load(), 1);

  auto failed = call(dispatcher, app, "explode", "{}");
  EXPECT_FALSE(failed->ok);
  EXPECT_EQ(failed->json, json_string(kSomethingWentWrong));
  EXPECT_THAT(log.matching("a command task failed"),
              ::testing::ElementsAre(::testing::AllOf(::testing::StartsWith("ERROR corvane::commands: a command task failed: "),
                                                      HasSubstr("disk on fire"))));
  // The run time is still up.
  EXPECT_TRUE(call(dispatcher, app, "echo", R"({"text":"again"})")->ok);
}

TEST(Dispatcher, ImmediateAnswersInsideTheCallWhileAnAsyncOneRuns) {
  std::promise<void> release;
  auto released = release.get_future().share();
  std::vector<Command> table;
  table.push_back({.name = "slow", .mode = Mode::Async, .async = [released](Call) -> qarn_core::Awaitable<Reply> {
                     auto work = [released]() -> Reply {
                       released.wait();
                       return json_null();
                     };
                     co_return co_await blocking(std::move(work));
                   }});
  table.push_back({.name = "quick", .mode = Mode::Immediate, .immediate = [](Call&) -> Reply { return "1"; }});
  const Dispatcher dispatcher(std::move(table));
  RecordingApp app;
  std::vector<std::string> order;
  std::mutex mutex;
  std::promise<void> slow_done;
  dispatcher.dispatch(app, "slow", "{}", [&](Answer) {
    std::lock_guard lock(mutex);
    order.push_back("slow");
    slow_done.set_value();
  });
  dispatcher.dispatch(app, "quick", "{}", [&](Answer) {
    std::lock_guard lock(mutex);
    order.push_back("quick");
  });
  release.set_value();
  qarn_test::wait_within(slow_done.get_future(), "the slow task");
  EXPECT_THAT(order, ::testing::ElementsAre("quick", "slow"));
}

}  // namespace
}  // namespace corvane::commands
