#include "qarn_engine_proto/client.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <map>
#include <thread>

#include "run_on_io.hpp"
#include "test_support.hpp"
#include "test_paths.hpp"

namespace qarn_engine_proto {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::CapturedLog;
using testing::kPatience;
using testing::read_lines;
using testing::run;
using testing::run_until;
using testing::TempDir;

bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Kills a child from outside and waits until it is dead (not yet reaped), so
// the client finds it ended rather than racing the signal.
void kill_from_outside(pid_t pid) {
  ::kill(pid, SIGKILL);
  const auto until = std::chrono::steady_clock::now() + kPatience;
  siginfo_t info{};
  while (std::chrono::steady_clock::now() < until) {
    info.si_pid = 0;
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) return;
    std::this_thread::yield();
  }
  ADD_FAILURE() << "child " << pid << " did not die";
}

class Client : public ::testing::Test {
 protected:
  void SetUp() override { CapturedLog::get().clear(); }

  EngineCommand command(std::vector<std::string> extra = {}) const {
    EngineCommand c;
    c.program = qarn_test::from_test_program(QARN_FAKE_ENGINE);
    c.args = {"--state", tmp_.path().string()};
    c.args.insert(c.args.end(), extra.begin(), extra.end());
    c.base_timeout = 600s;
    c.model_timeout = 3600s;
    c.max_line_bytes = 64 * 1024 * 1024;
    return c;
  }
  std::vector<std::string> scripted(std::string script) const { return {"--script", std::move(script)}; }

  std::shared_ptr<ProcessEngine> start(EngineCommand c, std::shared_ptr<Breaker> breaker = nullptr) {
    auto engine = ProcessEngine::start(io_.get_executor(), std::move(c), std::move(breaker));
    EXPECT_TRUE(engine.has_value()) << engine.error().message();
    return engine ? *engine : nullptr;
  }

  // Every child started so far, oldest first.
  std::vector<pid_t> pids() const {
    std::vector<pid_t> out;
    for (const auto& line : read_lines(tmp_.path() / "pids")) out.push_back(std::stoi(line));
    return out;
  }
  // Every request line the children read, hello and shutdown included.
  std::vector<std::string> requests() const { return read_lines(tmp_.path() / "requests"); }

  Result<TranscribeResult> transcribe(ProcessEngine& engine, std::string path = "talk.wav",
                                      std::vector<std::pair<std::string, float>>* progress = nullptr) {
    ProgressFn sink;
    if (progress) sink = [progress](std::string_view stage, float f) { progress->emplace_back(stage, f); };
    return *run(io_, engine.transcribe(TranscribeReq{path, "en", {}, std::nullopt}, sink));
  }

  bool all_gone() const {
    auto all = pids();
    return std::all_of(all.begin(), all.end(), process_gone);
  }

  // Declared first so that the engines the tests hold end before it.
  asio::io_context io_;
  TempDir tmp_;
};

TEST_F(Client, OneChildAnswersRequestsInTurnAndPassesProgressOn) {
  auto engine = start(command());
  auto hello = run(io_, engine->hello());
  ASSERT_TRUE(hello->has_value()) << hello->error().message();
  EXPECT_EQ((*hello)->engine, "fake");

  std::vector<std::pair<std::string, float>> progress;
  auto got = transcribe(*engine, "talk.wav", &progress);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(got->words.at(0).text, "talk.wav");
  EXPECT_EQ(progress, (std::vector<std::pair<std::string, float>>{{"asr", 0.0f}, {"asr", 1.0f}}));

  EXPECT_TRUE(run(io_, engine->diarize(DiarizeReq{"talk.wav", std::nullopt, 2}, nullptr))->has_value());
  EXPECT_TRUE(run(io_, engine->embed(EmbedReq{"talk.wav", {{0, 10}}}))->has_value());
  EXPECT_TRUE(run(io_, engine->vad(VadReq{"talk.wav"}))->has_value());
  EXPECT_EQ(pids().size(), 1u);
  auto lines = requests();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], R"({"id":1,"op":"hello"})");
  EXPECT_TRUE(lines[4].starts_with(R"({"id":5,"op":"vad")")) << lines[4];
}

TEST_F(Client, ACrashMidRequestRestartsOnceAndResendsTheSameLine) {
  auto engine = start(command(scripted("crash")));
  auto got = transcribe(*engine);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(pids().size(), 2u);
  auto lines = requests();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], lines[1]);
  EXPECT_TRUE(lines[0].starts_with(R"({"id":1,"op":"transcribe")")) << lines[0];
  EXPECT_TRUE(CapturedLog::get().has("engine exited mid-request; restarting once. stderr: fake engine " +
                                     std::to_string(pids()[0]) + " started\nfake engine crashed on request 1"))
      << ::testing::PrintToString(CapturedLog::get().lines());
}

TEST_F(Client, ASecondCrashFailsWithTheBoundedStderrTail) {
  auto engine = start(command(scripted("crash,stderr-flood")));
  auto got = transcribe(*engine);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind(), Error::Kind::Exited);
  const std::string prefix = "engine exited unexpectedly; stderr tail: ";
  const std::string message = got.error().message();
  ASSERT_TRUE(message.starts_with(prefix)) << message;
  const std::string tail = message.substr(prefix.size());
  EXPECT_LE(tail.size(), 4096u);
  EXPECT_GT(tail.size(), 4000u);
  EXPECT_TRUE(tail.ends_with("xxxEND")) << tail.substr(tail.size() - 20);
  EXPECT_EQ(pids().size(), 2u);
  EXPECT_TRUE(run_until(io_, [&] { return all_gone(); }));
}

TEST_F(Client, ABreakerThatOpensOnTheFirstDeathStopsTheRestart) {
  auto breaker = std::make_shared<Breaker>(tmp_.path() / "logs");
  auto engine = start(command(scripted("crash")), breaker);
  auto got = transcribe(*engine);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind(), Error::Kind::BreakerOpen);
  EXPECT_EQ(got.error().message(), kBreakerUserText);
  EXPECT_EQ(pids().size(), 1u);
  EXPECT_TRUE(CapturedLog::get().has("engine exited mid-request and the breaker is open; not restarting."));

  // While open nothing starts, neither a request nor a new engine.
  EXPECT_EQ(transcribe(*engine).error().kind(), Error::Kind::BreakerOpen);
  EXPECT_EQ(ProcessEngine::start(io_.get_executor(), command(), breaker).error().kind(), Error::Kind::BreakerOpen);
  EXPECT_EQ(pids().size(), 1u);

  breaker->reset();
  EXPECT_TRUE(transcribe(*engine).has_value());
  EXPECT_EQ(pids().size(), 2u);
}

TEST_F(Client, AHangingChildIsKilledAtItsDeadline) {
  auto c = command(scripted("hang"));
  c.base_timeout = 300ms;
  auto engine = start(c);
  auto got = transcribe(*engine);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind(), Error::Kind::TimedOut);
  EXPECT_EQ(got.error().timeout(), 300ms);
  EXPECT_TRUE(got.error().message().starts_with("engine timed out after 300ms; stderr tail: fake engine"))
      << got.error().message();
  EXPECT_TRUE(process_gone(pids().at(0)));

  EXPECT_TRUE(transcribe(*engine).has_value());
  EXPECT_EQ(pids().size(), 2u);
}

TEST_F(Client, ALineOfTheMaximumLengthIsReadAndOneByteMoreKillsTheChild) {
  auto c = command(scripted("long:1000,long:1001"));
  c.max_line_bytes = 1000;
  auto engine = start(c);
  auto fits = transcribe(*engine);
  ASSERT_TRUE(fits.has_value()) << fits.error().message();
  EXPECT_EQ(fits->words.at(0).text.front(), 'a');

  auto too_long = transcribe(*engine);
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(too_long.error().message(), "engine protocol error: engine wrote a line longer than 1000 bytes");
  EXPECT_TRUE(process_gone(pids().at(0)));
  EXPECT_EQ(pids().size(), 1u);  // a protocol failure is not retried
}

TEST_F(Client, CrlfEndingsAreReadAndEventsForOtherIdsAreSkipped) {
  auto engine = start(command(scripted("crlf,wrong-id")));
  std::vector<std::pair<std::string, float>> progress;
  auto crlf = transcribe(*engine, "a.wav", &progress);
  ASSERT_TRUE(crlf.has_value()) << crlf.error().message();
  EXPECT_EQ(crlf->words.at(0).text, "a.wav");
  EXPECT_EQ(progress, (std::vector<std::pair<std::string, float>>{{"asr", 0.5f}}));

  progress.clear();
  auto other = transcribe(*engine, "b.wav", &progress);
  ASSERT_TRUE(other.has_value()) << other.error().message();
  EXPECT_EQ(other->words.at(0).text, "b.wav");
  EXPECT_TRUE(progress.empty());
  auto& log = CapturedLog::get();
  EXPECT_TRUE(log.has("WARN qarn_engine_proto::client: engine event for id 102 while waiting on 2; skipped"));
  EXPECT_EQ(pids().size(), 1u);
}

TEST_F(Client, BadAnswersFailTheRequestAndOnlyUnreadableLinesCostTheChild) {
  struct Case {
    const char* action;
    std::string message;
    bool child_killed;
  };
  const Case cases[] = {
      {"garbage",
       "engine protocol error: engine wrote a line that is not an event (",  // then the reader's words
       true},
      {"error", "engine error: fake failure", false},
      {"wrong-event", R"(engine protocol error: expected a transcribed event, got {"id":1,"event":"prepared"})", false},
  };
  for (const auto& c : cases) {
    TempDir state;
    auto cmd = command(scripted(c.action));
    cmd.args[1] = state.path().string();
    auto engine = start(cmd);
    auto got = transcribe(*engine);
    ASSERT_FALSE(got.has_value()) << c.action;
    EXPECT_TRUE(got.error().message().starts_with(c.message)) << got.error().message();
    if (std::string(c.action) == "garbage") {
      EXPECT_TRUE(got.error().message().ends_with("): this is not an event")) << got.error().message();
    }
    EXPECT_TRUE(transcribe(*engine).has_value()) << c.action;
    EXPECT_EQ(read_lines(state.path() / "pids").size(), c.child_killed ? 2u : 1u) << c.action;
  }
}

TEST_F(Client, ACancelledRequestKillsTheChildAndTheNextStartsAFreshOne) {
  auto engine = start(command(scripted("progress-hang")));
  asio::cancellation_signal cancel;
  bool working = false;
  std::optional<Result<TranscribeResult>> result;
  asio::co_spawn(io_,
                 engine->transcribe(TranscribeReq{"a.wav", "en", {}, std::nullopt},
                                    [&](std::string_view, float) { working = true; }),
                 asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr e, Result<TranscribeResult> r) {
                   EXPECT_FALSE(e);
                   result = std::move(r);
                 }));
  ASSERT_TRUE(run_until(io_, [&] { return working; }));
  const pid_t child = pids().at(0);
  cancel.emit(asio::cancellation_type::terminal);
  ASSERT_TRUE(run_until(
      io_, [&] { return result.has_value() && process_gone(child); }, 500ms))
      << "the child outlived its request";
  EXPECT_EQ(result->error().kind(), Error::Kind::Cancelled);
  auto& log = CapturedLog::get();
  EXPECT_TRUE(log.has("engine request cancelled; killing the engine"));
  EXPECT_TRUE(run_until(io_, [&] { return log.has("cancelled engine reaped. stderr: fake engine"); }));

  EXPECT_TRUE(transcribe(*engine).has_value());
  EXPECT_EQ(pids().size(), 2u);
  EXPECT_FALSE(log.has("restarting once"));
}

TEST_F(Client, ARequestGivenUpWhileQueuedIsNeverSent) {
  auto engine = start(command(scripted("progress-hang")));
  std::map<std::string, Result<TranscribeResult>> results;
  asio::cancellation_signal cancel_first, cancel_queued;
  bool first_working = false;
  auto issue = [&](std::string path, asio::cancellation_signal* signal) {
    ProgressFn sink = [&](std::string_view, float) { first_working = true; };
    auto task = engine->transcribe(TranscribeReq{path, "en", {}, std::nullopt}, sink);
    auto done = [&, path](std::exception_ptr, Result<TranscribeResult> r) { results.emplace(path, std::move(r)); };
    if (signal)
      asio::co_spawn(io_, std::move(task), asio::bind_cancellation_slot(signal->slot(), done));
    else
      asio::co_spawn(io_, std::move(task), done);
  };
  issue("first.wav", &cancel_first);
  ASSERT_TRUE(run_until(io_, [&] { return first_working; }));  // the first owns the slot and hangs
  issue("queued.wav", &cancel_queued);
  issue("third.wav", nullptr);
  cancel_queued.emit(asio::cancellation_type::terminal);
  ASSERT_TRUE(run_until(io_, [&] { return results.count("queued.wav") == 1; }));
  EXPECT_EQ(results.at("queued.wav").error().kind(), Error::Kind::Cancelled);
  EXPECT_EQ(results.size(), 1u);  // the first still runs, the third still waits

  cancel_first.emit(asio::cancellation_type::terminal);
  ASSERT_TRUE(run_until(io_, [&] { return results.size() == 3; }));
  EXPECT_EQ(results.at("first.wav").error().kind(), Error::Kind::Cancelled);
  ASSERT_TRUE(results.at("third.wav").has_value()) << results.at("third.wav").error().message();
  auto lines = requests();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("first.wav"), std::string::npos);
  EXPECT_NE(lines[1].find("third.wav"), std::string::npos);
}

TEST_F(Client, AChildKilledWhileIdleIsNoticedAndFiled) {
  auto breaker = std::make_shared<Breaker>(tmp_.path() / "logs");
  auto engine = start(command(), breaker);
  ASSERT_TRUE(run(io_, engine->hello())->has_value());
  kill_from_outside(pids().at(0));
  auto& log = CapturedLog::get();
  ASSERT_TRUE(run_until(io_, [&] { return log.has("engine exited while idle"); }));
  EXPECT_TRUE(log.has("engine exited while idle; the breaker is open. stderr: fake engine"));
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(tmp_.path() / "logs")) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  const std::string incident = testing::file_text(files[0]);
  EXPECT_TRUE(files[0].filename().string().starts_with("incident-")) << files[0];
  EXPECT_NE(incident.find("\"process\": \"qarn_fake_engine\""), std::string::npos) << incident;
  EXPECT_NE(incident.find("\"signal\": 9"), std::string::npos) << incident;
  EXPECT_NE(incident.find("\"tripped\": true"), std::string::npos) << incident;
  EXPECT_TRUE(process_gone(pids().at(0)));
}

TEST_F(Client, WithoutABreakerAnIdleDeathIsFoundByTheNextRequest) {
  auto engine = start(command());
  ASSERT_TRUE(run(io_, engine->hello())->has_value());
  kill_from_outside(pids().at(0));
  EXPECT_TRUE(transcribe(*engine).has_value());
  EXPECT_EQ(pids().size(), 2u);
  EXPECT_TRUE(CapturedLog::get().has("engine exited while idle; starting a new one. stderr: fake engine"));
  EXPECT_FALSE(CapturedLog::get().has("restarting once"));
}

TEST_F(Client, ShutdownEndsTheChildAndTheNextRequestStartsANewOne) {
  auto engine = start(command());
  auto first = run(io_, engine->release());
  ASSERT_TRUE(first->has_value()) << first->error().message();
  EXPECT_TRUE(process_gone(pids().at(0)));
  EXPECT_EQ(requests(), std::vector<std::string>{R"({"id":1,"op":"shutdown"})"});
  EXPECT_TRUE(run(io_, engine->shutdown())->has_value());  // no child: nothing to do

  EXPECT_TRUE(transcribe(*engine).has_value());
  EXPECT_EQ(pids().size(), 2u);
  EXPECT_TRUE(requests().back().starts_with(R"({"id":2,"op":"transcribe")")) << requests().back();
}

TEST_F(Client, AChildThatIgnoresShutdownIsKilledAfterTwoSeconds) {
  auto engine = start(command({"--ignore-shutdown"}));
  auto got = run(io_, engine->shutdown());
  ASSERT_FALSE(got->has_value());
  EXPECT_EQ(got->error().kind(), Error::Kind::TimedOut);
  EXPECT_EQ(got->error().timeout(), 2s);
  EXPECT_TRUE(process_gone(pids().at(0)));
  EXPECT_TRUE(CapturedLog::get().has("engine ignored shutdown and was killed. stderr: fake engine"));
}

TEST_F(Client, PrepareAndFetchFollowTheHelloOperationList) {
  {
    auto engine = start(command({"--ops", "hello,transcribe"}));
    EXPECT_TRUE(run(io_, engine->prepare(nullptr))->has_value());
    auto fetch = run(io_, engine->fetch("titanet-large"));
    ASSERT_FALSE(fetch->has_value());
    EXPECT_EQ(fetch->error().message(), "engine error: this engine does not fetch models");
    EXPECT_EQ(requests(), (std::vector<std::string>{R"({"id":1,"op":"hello"})", R"({"id":2,"op":"hello"})"}));
  }
  auto engine = start(command());
  EXPECT_TRUE(run(io_, engine->prepare(nullptr))->has_value());
  EXPECT_TRUE(run(io_, engine->fetch("titanet-large"))->has_value());
  auto lines = requests();
  EXPECT_EQ(lines.at(3), R"({"id":2,"op":"prepare"})");
  EXPECT_EQ(lines.at(5), R"({"id":4,"op":"fetch","model_id":"titanet-large"})");
}

TEST_F(Client, TheCommandsPathMapReachesTheEngineAndItsRefusalTouchesNothing) {
  auto c = command();
  c.path_map = PathMap::wsl("Ubuntu");
  auto engine = start(c);
  auto mapped = transcribe(*engine, R"(C:\Users\a.wav)");
  ASSERT_TRUE(mapped.has_value()) << mapped.error().message();
  EXPECT_EQ(mapped->words.at(0).text, "/mnt/c/Users/a.wav");

  auto refused = transcribe(*engine, R"(relative\a.wav)");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(),
            R"(cannot map path for engine: "relative\\a.wav" is not a drive or WSL UNC path)");
  EXPECT_EQ(requests().size(), 1u);
  EXPECT_EQ(pids().size(), 1u);
}

TEST_F(Client, AProgramThatCannotStartIsASpawnError) {
  auto c = command();
  c.program = "/nonexistent/corvane-engine";
  auto engine = ProcessEngine::spawn(io_.get_executor(), c);
  ASSERT_FALSE(engine.has_value());
  EXPECT_EQ(engine.error().message(),
            R"(cannot start engine "/nonexistent/corvane-engine": No such file or directory)");
}

TEST_F(Client, DroppingTheEngineKillsItsChild) {
  auto engine = start(command());
  ASSERT_TRUE(run(io_, engine->hello())->has_value());
  engine.reset();
  EXPECT_TRUE(process_gone(pids().at(0)));
}

// A program killed mid-request takes its engine with it at once, rather than
// leaving it to finish a request nobody waits for. The program is a fork of
// this test, which collects the orphaned engine as its subreaper.
TEST_F(Client, AnEngineEndsWithTheProgramKilledMidRequest) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const std::shared_ptr<void> no_longer_subreaper(nullptr, [](void*) { ::prctl(PR_SET_CHILD_SUBREAPER, 0); });
  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    asio::io_context io;
    auto engine = ProcessEngine::spawn(io.get_executor(), command(scripted("hang")));
    if (!engine) ::_exit(2);
    // A request without audio: its time-out needs no thread of the blocking
    // pool, whose threads stayed behind in this test.
    asio::co_spawn(io, (*engine)->prepare(nullptr), asio::detached);
    io.run();
    ::_exit(0);
  }
  const bool asked = run_until(io_, [&] {
    auto lines = requests();
    return !lines.empty() && lines.back().find(R"("op":"prepare")") != std::string::npos;
  });
  ::kill(program, SIGKILL);
  while (::waitpid(program, nullptr, 0) < 0 && errno == EINTR) {
  }
  ASSERT_TRUE(asked) << "the engine never got the request";
  ASSERT_EQ(pids().size(), 1u);
  const pid_t engine = pids()[0];

  bool gone = false;
  for (const auto until = std::chrono::steady_clock::now() + 1s; !gone && std::chrono::steady_clock::now() < until;) {
    gone = ::waitpid(engine, nullptr, WNOHANG) == engine || process_gone(engine);
    if (!gone) std::this_thread::sleep_for(5ms);
  }
  if (!gone) {
    ::kill(engine, SIGKILL);
    ::waitpid(engine, nullptr, 0);
  }
  EXPECT_TRUE(gone) << "the engine outlived its program by more than a second";
}

// The engine is tied to the thread that forked it, not to the one that asked
// for it: a thread that starts an engine and ends leaves it running.
TEST_F(Client, AnEngineStartedFromAThreadThatEndsLivesOn) {
  std::shared_ptr<ProcessEngine> engine;
  pid_t thread_id = 0;
  std::thread([&] {
    thread_id = ::gettid();
    engine = start(command());
    if (engine) {
      EXPECT_TRUE(run(io_, engine->hello())->has_value());
    }
  }).join();
  ASSERT_TRUE(engine);
  // The thread's entry goes only after the kernel is done with its exit,
  // death signals included.
  const auto entry = std::filesystem::path("/proc/self/task") / std::to_string(thread_id);
  ASSERT_TRUE(run_until(io_, [&] { return !std::filesystem::exists(entry); }));
  auto hello = run(io_, engine->hello());
  ASSERT_TRUE(hello->has_value()) << hello->error().message();
  EXPECT_EQ(pids().size(), 1u);
  EXPECT_FALSE(process_gone(pids().at(0)));
}

TEST(Encode, WritesOneCompactLine) { EXPECT_EQ(encode(1, HelloReq{}), std::string(R"({"id":1,"op":"hello"})") + "\n"); }

}  // namespace
}  // namespace qarn_engine_proto
