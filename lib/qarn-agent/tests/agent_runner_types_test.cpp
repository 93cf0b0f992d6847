#include <gtest/gtest.h>

#include "qarn_agent/profile.hpp"
#include "qarn_agent/runner.hpp"

namespace qarn_agent::runner_types_test {

using Args = std::vector<std::string>;

TEST(McpLaunchArgs, NameTheAgentAndOnlyTheFolderAndClaimThatAreSet) {
  const McpLaunch bare{.program = "/opt/corvane"};
  EXPECT_EQ(bare.args("Claude"), (Args{"mcp", "--agent", "Claude"}));
  const McpLaunch full{.program = "/opt/corvane", .data_dir = "/data/lib", .claim = "old"};
  const auto claimed = full.with_claim("TOKEN");
  EXPECT_EQ(claimed.args("Claude"), (Args{"mcp", "--agent", "Claude", "--data-dir", "/data/lib", "--claim", "TOKEN"}));
  EXPECT_EQ(claimed.program, full.program);
  McpLaunch no_folder = bare.with_claim("T");
  EXPECT_EQ(no_folder.args("A"), (Args{"mcp", "--agent", "A", "--claim", "T"}));
  const McpLaunch bad_bytes{.program = "p", .data_dir = std::filesystem::path("/data/\xff")};
  EXPECT_EQ(bad_bytes.args("A").back(), "/data/\uFFFD");
}

TEST(RunTail, KeepsWholeLinesEndingInOneLineFeed) {
  Tail tail;
  tail.push_line("first\r\n");
  tail.push_line("\r\n\r");
  tail.push_line("third");
  EXPECT_EQ(tail.text, "first\n\nthird\n");

  Tail one;
  one.push_line(std::string(5'000, 'x') + std::string(5'000, 'y'));
  EXPECT_EQ(one.text, std::string(4'095, 'y') + "\n");

  Tail lines;
  for (int i = 0; i < 100; ++i) lines.push_line(std::string(99, static_cast<char>('a' + i % 26)));
  EXPECT_EQ(lines.text.size(), 4'096u);
  EXPECT_EQ(lines.text.substr(lines.text.size() - 100), std::string(99, 'a' + 99 % 26) + "\n");
}

TEST(RunTail, NeverSplitsACharacterAtTheCut) {
  Tail tail{.limit = 8};
  // Ten bytes with the line feed: the cut at byte 2 falls inside the first
  // euro sign, which goes whole.
  tail.push_line("\u20ac\u20ac\u20ac");
  EXPECT_EQ(tail.text, "\u20ac\u20ac\n");
}

TEST(RunErrors, ShowTheirSentenceOrTheBreakers) {
  EXPECT_EQ(RunError::breaker_open({qarn_engine_proto::ChildKind::AgentCli}).message(),
            "Something on this PC stopped part of the app. On a work computer that is usually security software. "
            "Ask IT, then press Try again.");
  const auto start = RunError::start("claude could not be started.");
  EXPECT_EQ(start.message(), "claude could not be started.");
  EXPECT_EQ(start.kind(), RunError::Kind::Start);
}

TEST(RunCancel, ReachesChildrenAndLateListeners) {
  CancelToken parent;
  const auto child = parent.child();
  int heard = 0;
  child.on_cancel([&] { ++heard; });
  parent.cancel();
  parent.cancel();
  EXPECT_TRUE(child.is_cancelled());
  EXPECT_EQ(heard, 1);
  parent.child().on_cancel([&] { ++heard; });
  EXPECT_EQ(heard, 2);
}

TEST(AgentProfileRules, ZeverModelsAreRefusedInAnyCase) {
  for (const auto* model : {"Zever", "ZEVER-1", "my-zever-model", " zever ", "ZÉVER-x-zever"})
    EXPECT_TRUE(profile::is_zever(model)) << model;
  for (const auto* model : {"zeve", "z-ever", "", "claude-sonnet"}) EXPECT_FALSE(profile::is_zever(model)) << model;
  EXPECT_EQ(profile::zever_message("Writer", "ZEVER-1"),
            "Writer is set to the model ZEVER-1, which agent runs do not use. Choose another model in Settings.");
  EXPECT_EQ(profile::no_workdir_message("Writer"),
            "Choose a working folder for Writer in Settings first. The app does not guess it.");
}

}  // namespace qarn_agent::runner_types_test
