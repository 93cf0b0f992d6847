// Running a helper program to its end, and how its failures read; finding a
// program on PATH; starting one that this program does not wait for.
#include "qarn_support/process.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fake_programs.hpp"
#include "lib/qarn-core/tests/env_guard.hpp"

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

// The opener of a page or a folder may hand over to a program that lives on:
// nothing of ours but its standard streams goes with it, such as a socket
// without close-on-exec.
TEST(RunToSuccess, TheProgramHoldsOnlyItsStandardStreams) {
  const int held = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GT(held, STDERR_FILENO);
  const std::string mine = "/proc/$$/fd/" + std::to_string(held);
  const auto ran = run_to_success("sh", {"-c", "[ -e /proc/$$/fd/2 ] && [ ! -e " + mine + " ]"});
  EXPECT_TRUE(ran) << ran.error();
  ::close(held);
}

TEST(FindOnPath, TakesTheFirstFolderWithAnExecutableOfThatName) {
  qarn_test::FakePrograms first, second;
  std::ofstream(first.folder() / "tool") << "not a program\n";
  second.add("tool");
  qarn_core::testing::EnvGuard path("PATH", ":" + first.folder().string() + "::" + second.folder().string());
  EXPECT_EQ(find_on_path("tool"), second.folder() / "tool");
  EXPECT_EQ(find_on_path("other"), std::nullopt);
  // A name with a folder in it is not looked up.
  EXPECT_EQ(find_on_path("./tool"), std::nullopt);
  // The working folder is never searched, even where PATH has an empty entry.
  const auto here = std::filesystem::current_path();
  std::filesystem::current_path(second.folder());
  qarn_core::testing::EnvGuard only_here("PATH", ":");
  EXPECT_EQ(find_on_path("tool"), std::nullopt);
  std::filesystem::current_path(here);
}

TEST(StartDetached, RunsTheProgramWithItsArgumentsAndSaysWhyItCouldNot) {
  qarn_test::FakePrograms programs;
  programs.add("viewer");
  EXPECT_TRUE(start_detached(programs.folder() / "viewer", {"--tab=4", "two words"}).has_value());
  EXPECT_EQ(programs.noted(1), std::vector<std::string>{"viewer --tab=4 two words"});

  EXPECT_EQ(start_detached(programs.folder() / "missing", {}),
            std::unexpected(std::string("No such file or directory")));
  std::ofstream(programs.folder() / "plain") << "#!/bin/sh\n";
  EXPECT_EQ(start_detached(programs.folder() / "plain", {}), std::unexpected(std::string("Permission denied")));
}

TEST(StartDetached, LeavesNothingOfOursOpenInTheProgram) {
  // A pipe of ours without close-on-exec: were its writing end kept open in
  // the program, its reader would see no end while the program runs.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_TRUE(start_detached("/bin/sh", {"-c", "exec 2>/dev/null; exec sleep 4"}).has_value());
  ::close(ends[1]);
  pollfd reader{.fd = ends[0], .events = POLLIN, .revents = 0};
  ASSERT_EQ(::poll(&reader, 1, 2000), 1);
  char byte = 0;
  EXPECT_EQ(::read(ends[0], &byte, 1), 0);
  ::close(ends[0]);
}

}  // namespace
}  // namespace qarn_support
