#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qarn_mcp/cli.hpp"

namespace qarn_mcp::cli {
namespace {

using Args = std::vector<std::string>;

const std::string kUsageLine(kUsage);

TEST(McpArgs, ValuesComeInlineOrAsTheNextArgumentAndTheLastOneWins) {
  const struct {
    Args args;
    CommandLine line;
  } cases[] = {
      {{}, {}},
      {{"--agent=claude"}, {.agent = "claude"}},
      {{"--agent", "claude"}, {.agent = "claude"}},
      {{"--agent", "  claude \t"}, {.agent = "claude"}},
      // The next argument is the value, whatever it looks like.
      {{"--agent", "--claim"}, {.agent = "--claim"}},
      {{"--agent=a", "--agent", "b"}, {.agent = "b"}},
      {{"--data-dir", "/one", "--data-dir= ./two "}, {.data_dir = " ./two "}},
      {{"--data-dir=/lib", "--agent=codex", "--claim", " 01HZ8X9K2M4N6P8Q0R2S4T6V8W "},
       {.data_dir = "/lib", .agent = "codex", .claim = "01HZ8X9K2M4N6P8Q0R2S4T6V8W"}},
      {{"--agent=a=b"}, {.agent = "a=b"}},
      {{"--agent", " " + std::string(64, 'x') + " "}, {.agent = std::string(64, 'x')}},
  };
  for (const auto& c : cases) {
    auto line = parse_args(c.args);
    ASSERT_TRUE(line) << line.error();
    EXPECT_EQ(*line, c.line);
  }
  // Characters, not bytes: 64 accented letters are 128 bytes.
  std::string accented;
  for (int i = 0; i < 64; ++i) accented += "\u00e9";
  auto line = parse_args(Args{"--agent", accented});
  ASSERT_TRUE(line) << line.error();
  EXPECT_EQ(line->agent, accented);
}

TEST(McpArgs, RefusalsNameTheOptionAndEndWithTheUsageLine) {
  const struct {
    Args args;
    std::string refusal;
  } cases[] = {
      {{"--agent="}, "--agent needs a value. " + kUsageLine},
      {{"--agent=", "x"}, "--agent needs a value. " + kUsageLine},
      {{"--agent"}, "--agent needs a value. " + kUsageLine},
      {{"--data-dir", "  "}, "--data-dir needs a value. " + kUsageLine},
      {{"--help"}, "Unknown option --help. " + kUsageLine},
      {{"--version"}, "Unknown option --version. " + kUsageLine},
      {{"serve"}, "Unknown option serve. " + kUsageLine},
      {{"agent=x"}, "Unknown option agent=x. " + kUsageLine},
      {{"--Agent=x"}, "Unknown option --Agent. " + kUsageLine},
      {{"--agent", std::string(65, 'x')}, "The agent name can be at most 64 characters."},
      {{"--agent", "Pell\x1b]0;owned\x07am"}, "The agent name holds a control character."},
      {{"--claim=ab-c"}, "The claim is not usable. " + kUsageLine},
      {{"--claim", "ab_c"}, "The claim is not usable. " + kUsageLine},
      {{"--claim", std::string(65, 'A')}, "The claim is not usable. " + kUsageLine},
      // Each value is checked when met, even if a later one would do.
      {{"--claim=ab-c", "--claim=abc"}, "The claim is not usable. " + kUsageLine},
  };
  for (const auto& c : cases) {
    auto line = parse_args(c.args);
    ASSERT_FALSE(line) << c.refusal;
    EXPECT_EQ(line.error(), c.refusal);
  }
}

}  // namespace
}  // namespace qarn_mcp::cli
