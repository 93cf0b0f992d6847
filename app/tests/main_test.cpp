#include "corvane/main.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <ranges>
#include <thread>

#include "app_test_support.hpp"
#include "corvane/commands/import.hpp"
#include "corvane/updater/mac_install.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::MemoryLog;
using testing::RecordingApp;
using testing::TempDir;

TEST(Launch, HiddenAndStartModesCountWhereTheyMust) {
  using Args = std::vector<std::string>;
  EXPECT_TRUE(starts_hidden(Args{"notes.txt", "--hidden"}));
  EXPECT_TRUE(starts_hidden(Args{"--toggle-dictation"}));
  EXPECT_FALSE(starts_hidden(Args{"--hiddenx", "mcp"}));
  // "--after-update" and "mcp" count only as the first argument.
  EXPECT_EQ(run_start_mode(Args{"--hidden", "--after-update"}), std::nullopt);
  EXPECT_EQ(run_start_mode(Args{"--hidden", "mcp"}), std::nullopt);
  EXPECT_EQ(run_start_mode(Args{"--after-update", "x"}), 2);
}

TEST(Launch, AutomationNeedsTheFlagAndTheEnvironmentTogether) {
  using Args = std::vector<std::string>;
  const struct {
    Args args;
    const char* environment;
    bool accepted;
  } cases[] = {
      {{"--automation"}, "1", true},
      {{"--hidden", "--automation"}, "1", true},
      {{"--automation"}, nullptr, false},
      {{"--automation"}, "0", false},
      {{"--automation"}, "yes", false},
      {{}, "1", false},
      {{"--automationx"}, "1", false},
  };
  MemoryLog& log = MemoryLog::install();
  for (const auto& c : cases) {
    const std::size_t refusals = log.matching("automation: refused --automation").size();
    EXPECT_EQ(accepts_automation(c.args, c.environment), c.accepted)
        << (c.args.empty() ? "" : c.args.back()) << " " << (c.environment ? c.environment : "(unset)");
    const bool flagged = std::ranges::find(c.args, kAutomation) != c.args.end();
    EXPECT_EQ(log.matching("automation: refused --automation").size(), refusals + (flagged && !c.accepted ? 1 : 0));
  }
}

TEST(Launch, TheWebEnginesInspectorVariablesLeaveUnlessAutomationIsAllowed) {
  const auto set_all = [] {
    ::setenv("WEBKIT_INSPECTOR_SERVER", "127.0.0.1:1", 1);
    ::setenv("WEBKIT_INSPECTOR_HTTP_SERVER", "127.0.0.1:2", 1);
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  };
  MemoryLog& log = MemoryLog::install();
  set_all();
  EXPECT_THAT(drop_inspector_environment(true), IsEmpty());
  EXPECT_STREQ(std::getenv("WEBKIT_INSPECTOR_HTTP_SERVER"), "127.0.0.1:2");

  EXPECT_THAT(drop_inspector_environment(false),
              ::testing::UnorderedElementsAre("WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER"));
  EXPECT_EQ(std::getenv("WEBKIT_INSPECTOR_SERVER"), nullptr);
  EXPECT_EQ(std::getenv("WEBKIT_INSPECTOR_HTTP_SERVER"), nullptr);
  // Variables that open no way in stay.
  EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE"), "1");
  EXPECT_EQ(log.matching("automation: ignored WEBKIT_INSPECTOR_HTTP_SERVER in the environment").size(), 1u);
  ::unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
}

TEST(Launch, ProcessIdsOfTheAfterUpdateHelper) {
  using updater::mac_install::parse_pid;
  EXPECT_EQ(parse_pid("4242"), 4242);
  EXPECT_EQ(parse_pid("+4242"), 4242);
  for (std::string_view bad : {"", "+", "1", "0", "-5", "12a", "2147483648", " 12"})
    EXPECT_EQ(parse_pid(bad), std::nullopt) << bad;
}

TEST(Launch, AfterUpdateWaitsInStepsUpToItsLimit) {
  using namespace std::chrono_literals;
  std::chrono::milliseconds slept{0};
  int alive_for = 3;
  updater::mac_install::WaitHooks hooks{.exists = [&](int) { return alive_for-- > 0; },
                                        .sleep = [&](auto d) { slept += d; }};
  EXPECT_TRUE(updater::mac_install::wait_for_exit(99, hooks));
  EXPECT_EQ(slept, 600ms);
  slept = 0ms;
  hooks.exists = [](int) { return true; };
  EXPECT_FALSE(updater::mac_install::wait_for_exit(99, hooks));
  EXPECT_EQ(slept, 300s);
}

TEST(Launch, FilePathsAreTakenFromTheLaunchFolder) {
  TempDir dir;
  fs::create_directories(dir.path() / "sub");
  testing::put(dir.path() / "sub" / "a.wav", "a");
  testing::put(dir.path() / "b c.m4a", "b");
  testing::put(dir.path() / "sub" / "notes.txt", "c");
  const std::vector<std::string> args = {"--hidden",    "a.wav",        "\"" + (dir.path() / "b c.m4a").string() + "\"",
                                         "missing.wav", "notes.txt",    "--import-dir",
                                         ".",           "--x=a.wav"};
  EXPECT_THAT(commands::import::paths_from_args(args, dir.path() / "sub"),
              ElementsAre(dir.path() / "sub" / "a.wav", dir.path() / "b c.m4a"));
  EXPECT_EQ(commands::import_dir::folder_from_args(args, dir.path() / "sub"), (dir.path() / "sub/").lexically_normal());
  EXPECT_EQ(commands::import_dir::folder_from_args(std::vector<std::string>{"--import-dir=/srv/notes"}, "/"),
            fs::path("/srv/notes"));
  EXPECT_EQ(commands::import_dir::folder_from_args(std::vector<std::string>{"--import-dir"}, "/"), std::nullopt);
}

TEST(Launch, SecondLaunchShowsTheWindowUnlessOnlyHidden) {
  TempDir dir;
  testing::put(dir.path() / "t.wav", "x");
  testing::put(dir.path() / "t.txt", "x");
  struct Case {
    std::vector<std::string> args;
    std::string program = "corvane";
    int shown;
    int handed_over;  // audio files handed to the import
  };
  const std::vector<Case> cases = {
      {{}, "corvane", 1, 0},
      {{"--hidden"}, "corvane", 0, 0},
      {{"--hidden", "t.wav"}, "corvane", 1, 1},
      {{"--hidden", "t.txt"}, "corvane", 0, 0},
      {{"t.wav", "--toggle-dictation"}, "corvane", 0, 0},
      {{}, "--toggle-dictation", 0, 0},
  };
  // The imports run in the background and report to their app, so the apps
  // outlive them.
  std::deque<RecordingApp> apps;
  for (const auto& c : cases) {
    RecordingApp& app = apps.emplace_back();
    second_launch(app, Launch{.program = c.program, .args = c.args, .cwd = dir.path()});
    EXPECT_EQ(app.shown(), c.shown) << ::testing::PrintToString(c.args);
  }
  // Without a library to import into, a file handed over is told as an error.
  auto errors = [](const RecordingApp& app) {
    return std::ranges::count(app.events() | std::views::keys, std::string("app://error"));
  };
  for (int i = 0; i < 500 && errors(apps[2]) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(errors(apps[i]), cases[i].handed_over) << ::testing::PrintToString(cases[i].args);
}

}  // namespace
}  // namespace corvane
