#include "corvane/recording/engine.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>

#include "app_test_support.hpp"
#include "corvane/shell/selfcheck.hpp"
#include "test_paths.hpp"
#include "run_within.hpp"

namespace corvane::engine {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace qep = qarn_engine_proto;
using ::testing::ElementsAre;
using testing::TempDir;

// Runs one scenario on the test's context until the scenario ends (engine
// idle watchers would keep the context busy for ever). The context is
// declared before the engines that run on it: their pipes are closed while
// it is still there.
void run(asio::io_context& context, qep::Awaitable<void> scenario) {
  bool finished = false;
  std::exception_ptr failure;
  asio::co_spawn(context, std::move(scenario), [&](std::exception_ptr e) {
    finished = true;
    failure = e;
    context.stop();
  });
  qarn_test::run_within(context, "the engine scenario");
  ASSERT_TRUE(finished);
  if (failure) std::rethrow_exception(failure);
}

qep::EngineCommand fake_command(const fs::path& state) {
  qep::EngineCommand command = onnx_command(qarn_test::from_test_program(QARN_FAKE_ENGINE), state / "models");
  command.args.insert(command.args.end(), {"--state", state.string()});
  return command;
}

std::vector<std::string> lines_of(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(EngineCommands, BuiltInCommandAndModelArguments) {
  auto command = onnx_command("/opt/orvek/corvane-engine", "/data/models");
  EXPECT_THAT(command.args, ElementsAre("--models-dir", "/data/models"));
  EXPECT_EQ(command.base_timeout, std::chrono::seconds(600));
  EXPECT_EQ(command.model_timeout, std::chrono::seconds(3600));
  EXPECT_EQ(command.max_line_bytes, 67'108'864u);
  EXPECT_TRUE(command.env.empty());
  push_asr_model(command.args, "parakeet-tdt-0.6b-v2-int8");
  EXPECT_EQ(command.args.size(), 2u);
  push_asr_model(command.args, "parakeet-tdt-110m-int8");
  EXPECT_THAT(command.args, ElementsAre("--models-dir", "/data/models", "--asr-model", "parakeet-tdt-110m-int8"));
  EXPECT_THAT(onnx_command("e", fs::path("/d/\xFFx")).args[1], "/d/\xEF\xBF\xBDx");

  EXPECT_EQ(onnx_exe_beside(fs::path("/opt/orvek/whatever")), fs::path("/opt/orvek/corvane-engine"));
  EXPECT_EQ(onnx_exe_beside(std::nullopt), fs::path("corvane-engine"));
  EXPECT_EQ(onnx_exe().filename(), "corvane-engine");
}

TEST(EngineCommands, SameCommandIgnoresTimeoutsAndSeparators) {
  auto a = onnx_command("/opt//orvek/corvane-engine", "/m");
  auto b = onnx_command("/opt/orvek/corvane-engine", "/m");
  b.base_timeout = std::chrono::seconds(5);
  b.max_line_bytes = 10;
  b.path_map = qep::PathMap::wsl("Ubuntu");
  EXPECT_TRUE(same_command(a, b));
  b.env.emplace_back("A", "1");
  EXPECT_FALSE(same_command(a, b));
  auto c = a;
  push_asr_model(c.args, "other");
  EXPECT_FALSE(same_command(a, c));
  auto d = a;
  d.program = "/opt/orvek/corvane-engine2";
  EXPECT_FALSE(same_command(a, d));
}

qep::Awaitable<void> two_first_requests(LazyEngine* engine, int* answered) {
  using namespace asio::experimental::awaitable_operators;
  auto [first, second] = co_await (engine->hello() && engine->hello());
  *answered = int(first.has_value()) + int(second.has_value());
}

TEST(LazyEngine, ConcurrentFirstRequestsStartOneChild) {
  TempDir dir;
  asio::io_context context;
  LazyEngine engine(fake_command(dir.path()), nullptr);
  int answered = 0;
  run(context, two_first_requests(&engine, &answered));
  EXPECT_EQ(answered, 2);
  EXPECT_EQ(lines_of(dir.path() / "pids").size(), 1u);
}

qep::Awaitable<void> change_commands(LazyEngine* engine, qep::EngineCommand changed, std::vector<bool>* answers) {
  auto executor = co_await asio::this_coro::executor;
  EXPECT_TRUE((co_await engine->hello()).has_value());
  auto timeouts_only = engine->command();
  timeouts_only.base_timeout = std::chrono::seconds(1);
  answers->push_back(co_await engine->set_command(timeouts_only));
  EXPECT_TRUE((co_await engine->hello()).has_value());

  // The model changes while a transcription runs: it finishes on the old
  // child, the next request starts a new one.
  bool swapped = false;
  auto on_progress = [&, executor](std::string_view, float) {
    if (swapped) return;
    swapped = true;
    asio::co_spawn(executor, engine->set_command(changed), [answers](std::exception_ptr, bool c) {
      answers->push_back(c);
    });
  };
  // Named before the co_await: g++ 12 destroys temporaries of a co_await
  // expression twice.
  qep::TranscribeReq request{.audio_path = "/nowhere.wav"};
  qep::ProgressFn progress = on_progress;
  auto transcribed = co_await engine->transcribe(std::move(request), std::move(progress));
  EXPECT_TRUE(transcribed.has_value()) << (transcribed ? "" : transcribed.error().message());
  EXPECT_TRUE((co_await engine->hello()).has_value());
}

TEST(LazyEngine, ModelChangeRestartsButTimeoutChangeDoesNot) {
  TempDir dir;
  asio::io_context context;
  LazyEngine engine(fake_command(dir.path()), nullptr);
  auto changed = fake_command(dir.path());
  push_asr_model(changed.args, "parakeet-tdt-110m-int8");
  std::vector<bool> answers;
  run(context, change_commands(&engine, changed, &answers));
  EXPECT_THAT(answers, ElementsAre(false, true));
  EXPECT_TRUE(same_command(engine.command(), changed));
  EXPECT_THAT(engine.command().args, ElementsAre("--models-dir", (dir.path() / "models").string(), "--state",
                                                 dir.path().string(), "--asr-model", "parakeet-tdt-110m-int8"));
  const auto pids = lines_of(dir.path() / "pids");
  ASSERT_EQ(pids.size(), 2u);
  // The transcription was the old child's last request.
  const auto requests = lines_of(dir.path() / "requests");
  ASSERT_GE(requests.size(), 4u);
  EXPECT_THAT(requests[2], ::testing::HasSubstr("transcribe"));
  EXPECT_THAT(requests[3], ::testing::HasSubstr("shutdown"));
}

qep::Awaitable<void> while_open(LazyEngine* engine, qep::Breaker* breaker, std::vector<std::string>* outcomes) {
  auto refused = co_await engine->hello();
  outcomes->push_back(refused ? "answered" : refused.error().message());
  auto released = co_await engine->release();
  outcomes->push_back(released ? "released" : released.error().message());
  breaker->reset();
  auto answered = co_await engine->hello();
  outcomes->push_back(answered ? "answered" : answered.error().message());
}

TEST(LazyEngine, NothingStartsWhileTheBreakerIsOpen) {
  TempDir dir;
  auto breaker = std::make_shared<qep::Breaker>(dir.path() / "logs");
  breaker->record_unasked(qep::ChildKind::Engine, qep::Death::from("corvane-engine", 0, std::chrono::seconds(1)));
  ASSERT_TRUE(breaker->is_open(qep::ChildKind::Engine));
  asio::io_context context;
  LazyEngine engine(fake_command(dir.path()), breaker);
  std::vector<std::string> outcomes;
  run(context, while_open(&engine, breaker.get(), &outcomes));
  EXPECT_THAT(outcomes, ElementsAre(std::string(qep::kBreakerUserText), "released", "answered"));
  EXPECT_EQ(lines_of(dir.path() / "pids").size(), 1u);
}

// Breaks the engine's program for the first probes, then mends it.
struct FlakyPause {
  int* calls;
  std::shared_ptr<qep::Breaker> breaker;
  qep::Awaitable<void> operator()(std::chrono::milliseconds) const {
    if (++*calls == 4) breaker->reset();
    co_return;
  }
};

TEST(SelfCheck, SwitchedOnOnlyByExactlyOneWithTheOverride) {
  EXPECT_TRUE(selfcheck::switched_on("1", true));
  EXPECT_FALSE(selfcheck::switched_on("1", false));
  EXPECT_FALSE(selfcheck::switched_on("true", true));
  EXPECT_FALSE(selfcheck::switched_on("1 ", true));
  EXPECT_FALSE(selfcheck::switched_on(std::nullopt, true));
}

TEST(SelfCheck, LogsEachChangeOfAnswerOnce) {
  testing::MemoryLog& log = testing::MemoryLog::install();
  TempDir dir;
  auto breaker = std::make_shared<qep::Breaker>(dir.path() / "logs");
  breaker->record_unasked(qep::ChildKind::Engine, qep::Death::from("corvane-engine", 0, std::chrono::seconds(1)));
  int calls = 0;
  asio::io_context context;
  run(context, selfcheck::probe(std::make_shared<LazyEngine>(fake_command(dir.path()), breaker),
                                FlakyPause{&calls, breaker}));
  EXPECT_EQ(calls, 61);
  EXPECT_THAT(log.matching("self-check:"),
              ElementsAre("INFO corvane::selfcheck: self-check: engine refused: " + std::string(qep::kBreakerUserText),
                          "INFO corvane::selfcheck: self-check: engine answered"));
  EXPECT_EQ(lines_of(dir.path() / "pids").size(), 1u);
}

TEST(SelfCheck, StaysOffWithoutTheSwitch) {
  testing::MemoryLog& log = testing::MemoryLog::install();
  const auto before = log.matching("self-check").size();
  ::unsetenv("CORVANE_SELFCHECK_ENGINE");
  selfcheck::start("/nowhere", nullptr);
  ::setenv("CORVANE_SELFCHECK_ENGINE", "1", 1);
  ::unsetenv("CORVANE_DATA_DIR");
  selfcheck::start("/nowhere", nullptr);
  EXPECT_EQ(log.matching("self-check").size(), before);
}

}  // namespace
}  // namespace corvane::engine
