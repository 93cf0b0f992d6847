// Running a helper program to its end, and how its failures read.
#include "qarn_support/process.hpp"

#include <gtest/gtest.h>

namespace qarn_support {
namespace {

TEST(RunToSuccess, SaysHowAProgramFailed) {
  struct Case {
    std::string script;
    Result<void, std::string> expected;
  };
  const std::vector<Case> cases = {
      {"exit 0", {}},
      {"exit 3", std::unexpected(std::string("exit 3"))},
      {"kill -TERM $$", std::unexpected(std::string("exit signal 15"))},
      // Nothing reaches its standard input.
      {"read line; exit 4", std::unexpected(std::string("exit 4"))},
  };
  for (const auto& c : cases) EXPECT_EQ(run_to_success("sh", {"-c", c.script}), c.expected) << c.script;
  EXPECT_EQ(run_to_success("qarn-no-such-program", {}), std::unexpected(std::string("No such file or directory")));
}

}  // namespace
}  // namespace qarn_support
