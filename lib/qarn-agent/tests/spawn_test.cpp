#include "qarn_agent/spawn.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <algorithm>
#include <fstream>
#include <sstream>

#include "agent_program_support.hpp"
#include "temp_dir.hpp"

namespace spawn_test {
namespace fs = std::filesystem;
using qarn_agent::spawn::ChildRun;

struct RecordingSink {
  std::vector<std::string> lines;
  void line(std::string_view text) { lines.emplace_back(text); }
  bool reported_result() const { return std::ranges::find(lines, "RESULT") != lines.end(); }
};

using Ran = qarn_agent::RunResult<std::pair<ChildRun, RecordingSink>>;

using agent_program_support::write_script;

Ran run_script(const fs::path& program, std::chrono::nanoseconds timeout = std::chrono::seconds(20),
               std::shared_ptr<qarn_engine_proto::Breaker> breaker = nullptr,
               qarn_agent::CancelToken cancel = {}) {
  qarn_agent::spawn::ChildSpec spec{program, {}, program.parent_path()};
  auto run = qarn_agent::spawn::run_child(std::move(spec), timeout, std::move(breaker), std::move(cancel),
                                          RecordingSink{});
  return agent_program_support::run_to_end(std::move(run));
}

// A pid that still runs (a zombie waiting for its parent does not count).
bool spawn_test_alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), {});
  const auto close = all.rfind(')');
  return close != std::string::npos && all.size() > close + 2 && all[close + 2] != 'Z';
}

pid_t read_pid(const fs::path& file) {
  pid_t pid = 0;
  std::ifstream(file) >> pid;
  return pid;
}

TEST(AgentSpawn, LongLinesReachTheSinkWholeAndTheTailKeepsTheEnd) {
  qarn_test::TempDir dir("agent-spawn-lines");
  const fs::path program = write_script(
      dir, "long", "printf 'first\\r\\r\\n'; head -c 100000 /dev/zero | tr '\\0' x; echo; printf 'last'; exit 3");
  const Ran ran = run_script(program);
  ASSERT_TRUE(ran) << ran.error().message();
  const auto& [run, sink] = *ran;
  EXPECT_EQ(run.end, ChildRun::End::Exited);
  EXPECT_EQ(run.exit_code, 3);
  ASSERT_EQ(sink.lines.size(), 3u);
  EXPECT_EQ(sink.lines[0], "first");
  EXPECT_EQ(sink.lines[1], std::string(100000, 'x'));
  EXPECT_EQ(sink.lines[2], "last");
  EXPECT_LE(run.tail.size(), qarn_agent::kTailLimit);
  EXPECT_TRUE(run.tail.ends_with(std::string(100, 'x') + "\nlast\n"));
}

TEST(AgentSpawn, GetsItsOwnGroupThePathAndNoInputAndLeavesNothingRunning) {
  qarn_test::TempDir dir("agent-spawn-group");
  const fs::path program = write_script(dir, "group",
                                        "echo \"$PATH\"; ps -o pgid= -p $$ | tr -d ' '; echo $$; pwd;"
                                        " cat; echo read-done; sleep 30 & echo $! > bg.pid; echo RESULT");
  const Ran ran = run_script(program);
  ASSERT_TRUE(ran) << ran.error().message();
  const auto& [run, sink] = *ran;
  EXPECT_EQ(run.exit_code, 0);
  ASSERT_EQ(sink.lines.size(), 6u);
  EXPECT_TRUE(sink.lines[0].starts_with(dir.path().string() + ":")) << sink.lines[0];
  EXPECT_EQ(sink.lines[1], sink.lines[2]);  // leads its own group
  EXPECT_EQ(sink.lines[3], dir.path().string());
  EXPECT_EQ(sink.lines[4], "read-done");  // standard input was empty
  const pid_t background = read_pid(dir / "bg.pid");
  ASSERT_GT(background, 0);
  for (int i = 0; i < 100 && spawn_test_alive(background); ++i) ::usleep(10000);
  EXPECT_FALSE(spawn_test_alive(background));
}

TEST(AgentSpawn, HangEndsTimedOutEvenWhenAGrandchildHoldsTheOutput) {
  qarn_test::TempDir dir("agent-spawn-hang");
  const fs::path program = write_script(dir, "hang", "setsid sleep 30 & echo $! > gc.pid; echo started; sleep 30");
  auto breaker = std::make_shared<qarn_engine_proto::Breaker>(dir / "incidents");
  const auto before = std::chrono::steady_clock::now();
  const Ran ran = run_script(program, std::chrono::milliseconds(300), breaker);
  const auto took = std::chrono::steady_clock::now() - before;
  ::kill(read_pid(dir / "gc.pid"), SIGKILL);
  ASSERT_TRUE(ran) << ran.error().message();
  EXPECT_EQ(ran->first.end, ChildRun::End::TimedOut);
  EXPECT_EQ(ran->first.exit_code, std::nullopt);
  EXPECT_EQ(ran->second.lines, std::vector<std::string>{"started"});
  EXPECT_GE(took, std::chrono::seconds(3));
  EXPECT_LT(took, std::chrono::seconds(9));
  EXPECT_FALSE(breaker->is_open(qarn_engine_proto::ChildKind::AgentCli));  // a time-out is no death
}

TEST(AgentSpawn, CancellingEndsTheRunAsCancelled) {
  qarn_test::TempDir dir("agent-spawn-cancel");
  const fs::path program = write_script(dir, "wait", "sleep 30");
  qarn_agent::CancelToken cancel;
  std::thread canceller([cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel.cancel();
  });
  const Ran ran = run_script(program, std::chrono::seconds(20), nullptr, cancel);
  canceller.join();
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->first.end, ChildRun::End::Cancelled);
}

TEST(AgentSpawn, DeathsWithoutResultOpenTheBreakerAndStartFailuresDoNot) {
  qarn_test::TempDir dir("agent-spawn-breaker");
  auto breaker = std::make_shared<qarn_engine_proto::Breaker>(dir / "incidents");

  const Ran missing = run_script(dir / "no-such-agent", std::chrono::seconds(5), breaker);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), qarn_agent::RunError::Kind::Start);
  EXPECT_EQ(missing.error().message(), "Could not start no-such-agent (" + (dir / "no-such-agent").string() +
                                           "): No such file or directory. Is it installed?");

  const fs::path reported = write_script(dir, "reported", "echo RESULT; exit 1");
  ASSERT_TRUE(run_script(reported, std::chrono::seconds(5), breaker));
  EXPECT_FALSE(breaker->is_open(qarn_engine_proto::ChildKind::AgentCli));

  const fs::path silent = write_script(dir, "silent", "echo started >> starts.txt; exit 0");
  ASSERT_TRUE(run_script(silent, std::chrono::seconds(5), breaker));
  const Ran second = run_script(silent, std::chrono::seconds(5), breaker);
  const Ran third = run_script(silent, std::chrono::seconds(5), breaker);
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().kind(), qarn_agent::RunError::Kind::BreakerOpen);
  EXPECT_EQ(third.error().message(), qarn_engine_proto::kBreakerUserText);
  std::ifstream starts(dir / "starts.txt");
  std::string all((std::istreambuf_iterator<char>(starts)), {});
  EXPECT_EQ(all, second ? "started\nstarted\n" : "started\n");
}

}  // namespace spawn_test
