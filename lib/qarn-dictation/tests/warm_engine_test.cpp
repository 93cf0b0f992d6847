// The warm dictation engine against the scriptable stand-in engine and a
// clock the test moves by hand: when the child is started, prepared and
// released, and which releases a prewarm or a transcription voids.
#include "qarn_dictation/warm.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fstream>

#include "file_text.hpp"
#include "stub_engine.hpp"
#include "temp_dir.hpp"
#include "test_paths.hpp"

namespace qarn_dictation::warm {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using settings::KeepWarm;
using std::chrono::milliseconds;

// Sleeps that end only when the test moves the clock past them.
class WarmVirtualClock {
 public:
  explicit WarmVirtualClock(asio::io_context& io) : io_(io) {}

  SleepFn sleeper() {
    return [this](milliseconds delay) { return sleep(delay); };
  }
  // Ends every sleep due by then.
  void advance(milliseconds by) {
    now_ += by;
    std::erase_if(sleeping_, [this](const Sleeper& s) {
      if (s.until > now_) return false;
      s.timer->cancel();
      return true;
    });
  }
  // The delays still asked for, from when each was asked.
  std::vector<milliseconds> pending() const {
    std::vector<milliseconds> out;
    for (const auto& s : sleeping_) out.push_back(s.delay);
    return out;
  }

 private:
  struct Sleeper {
    milliseconds until;
    milliseconds delay;
    std::shared_ptr<asio::steady_timer> timer;
  };

  Awaitable<void> sleep(milliseconds delay) {
    auto timer = std::make_shared<asio::steady_timer>(io_, asio::steady_timer::time_point::max());
    sleeping_.push_back({now_ + delay, delay, timer});
    boost::system::error_code woken;
    co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, woken));
  }

  asio::io_context& io_;
  milliseconds now_{0};
  std::vector<Sleeper> sleeping_;
};

class WarmEngineTest : public ::testing::Test {
 protected:
  // A handle whose children are the stand-in engine, scripted with `script`.
  WarmEngine warm(KeepWarm keep_warm, std::string script = "") {
    auto start = [this, script]() -> qarn_engine_proto::Result<EnginePtr> {
      ++starts_;
      auto c = command(qarn_test::from_test_program(QARN_FAKE_ENGINE), state_.path() / "models");
      c.args = {"--state", state_.path().string()};
      if (!script.empty()) c.args.insert(c.args.end(), {"--script", script});
      auto engine = qarn_engine_proto::ProcessEngine::start(io_.get_executor(), std::move(c), nullptr);
      if (!engine) return std::unexpected(engine.error());
      return EnginePtr(*engine);
    };
    return WarmEngine::with_spawn(io_.get_executor(), start, keep_warm, clock_.sleeper());
  }

  // Runs the run time until `done` holds; fails the test after 10 s.
  template <class Pred>
  bool run_until(Pred done) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= until) return false;
      if (io_.stopped()) io_.restart();
      io_.run_one_for(20ms);
    }
    return true;
  }

  template <class T>
  T await(Awaitable<T> task) {
    std::optional<T> out;
    asio::co_spawn(io_, std::move(task), [&](std::exception_ptr e, T value) {
      EXPECT_FALSE(e);
      out = std::move(value);
    });
    EXPECT_TRUE(run_until([&] { return out.has_value(); }));
    return std::move(*out);
  }
  void await(Awaitable<void> task) {
    bool done = false;
    asio::co_spawn(io_, std::move(task), [&](std::exception_ptr e) {
      EXPECT_FALSE(e);
      done = true;
    });
    EXPECT_TRUE(run_until([&] { return done; }));
  }

  // Lets the run time finish what is ready to run.
  void settle() {
    for (int i = 0; i < 10; ++i) {
      io_.restart();
      io_.run_for(10ms);
    }
  }

  // How many children were started.
  std::size_t children() const {
    const auto pids = qarn_test::file_text(state_.path() / "pids");
    return static_cast<std::size_t>(std::count(pids.begin(), pids.end(), '\n'));
  }

  // The operations the children were asked for, in order, hello and
  // shutdown included.
  std::vector<std::string> ops() const {
    std::vector<std::string> out;
    std::ifstream in(state_.path() / "requests");
    for (std::string line; std::getline(in, line);) {
      for (std::string_view op : {"hello", "prepare", "transcribe", "shutdown"})
        if (line.find("\"op\":\"" + std::string(op) + "\"") != std::string::npos) out.emplace_back(op);
    }
    return out;
  }

  asio::io_context io_;
  WarmVirtualClock clock_{io_};
  qarn_test::TempDir state_;
  int starts_ = 0;
};

TEST_F(WarmEngineTest, APrewarmKeepsTheChildForTheLongestTakeAndHalfAMinuteOrTheLingerIfLonger) {
  struct Case {
    KeepWarm keep_warm;
    std::optional<milliseconds> delay;
  };
  for (const auto& c : {Case{KeepWarm::Off, 330s}, Case{KeepWarm::M5, 330s}, Case{KeepWarm::H1, 3600s},
                        Case{KeepWarm::Always, std::nullopt}}) {
    auto engine = warm(c.keep_warm);
    engine.prewarm();
    ASSERT_TRUE(run_until([&] { return !clock_.pending().empty() || !c.delay; }));
    EXPECT_TRUE(await(engine.loaded()));
    settle();
    if (!c.delay) {
      EXPECT_TRUE(clock_.pending().empty()) << "\"always\" schedules no release";
      clock_.advance(24h);
      settle();
      EXPECT_TRUE(await(engine.loaded()));
      await(engine.release());
      EXPECT_FALSE(await(engine.loaded()));
      continue;
    }
    EXPECT_EQ(clock_.pending(), std::vector<milliseconds>{*c.delay});
    clock_.advance(*c.delay - 1s);
    settle();
    EXPECT_TRUE(await(engine.loaded())) << c.delay->count();
    clock_.advance(1s);
    EXPECT_TRUE(run_until([&] { return !await(engine.loaded()); })) << c.delay->count();
  }
  EXPECT_EQ(starts_, 4);
}

TEST_F(WarmEngineTest, ATranscriptionVoidsAPendingReleaseAndTheTakeSchedulesItsOwn) {
  auto engine = warm(KeepWarm::M5);
  engine.set_max_len(60s);
  engine.prewarm();
  ASSERT_TRUE(run_until([&] { return !clock_.pending().empty(); }));
  EXPECT_EQ(clock_.pending(), std::vector<milliseconds>{300s}) << "the linger is longer than 60 s + 30 s";
  // Changing the linger leaves the waiting release's delay alone.
  engine.set_keep_warm(KeepWarm::H1);
  EXPECT_EQ(engine.linger(), milliseconds(3600s));

  clock_.advance(100s);
  auto result = await(engine.transcribe(state_.path() / "take.wav", {"Orvek"}));
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(result->words.at(0).text, (state_.path() / "take.wav").string());
  clock_.advance(200s);
  settle();
  EXPECT_TRUE(await(engine.loaded())) << "the prewarm's release is void";

  engine.set_keep_warm(KeepWarm::Off);
  engine.schedule_release(engine.linger());
  const std::vector<std::string> released{"hello", "prepare", "transcribe", "shutdown"};
  EXPECT_TRUE(run_until([&] { return ops() == released; })) << qarn_test::file_text(state_.path() / "requests");
  EXPECT_FALSE(await(engine.loaded()));
  EXPECT_EQ(starts_, 1);
  const auto transcribe_line = [&] {
    std::ifstream in(state_.path() / "requests");
    for (std::string line; std::getline(in, line);)
      if (line.find("\"transcribe\"") != std::string::npos) return line;
    return std::string();
  }();
  EXPECT_NE(transcribe_line.find("\"language\":\"en\""), std::string::npos) << transcribe_line;
  EXPECT_NE(transcribe_line.find("\"lexicon\":[\"Orvek\"]"), std::string::npos) << transcribe_line;
}

TEST_F(WarmEngineTest, AFailedTranscriptionPreparesTheSameChildAgain) {
  // Request 1 prepares, request 2 (the first transcription) fails.
  auto engine = warm(KeepWarm::Always, "ok,error");
  auto failed = await(engine.transcribe(state_.path() / "one.wav", {}));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), Error::Kind::Engine);
  EXPECT_TRUE(failed.error().message().starts_with("dictation engine: ")) << failed.error().message();
  auto again = await(engine.transcribe(state_.path() / "two.wav", {}));
  ASSERT_TRUE(again.has_value()) << again.error().message();
  // One child: the engine asks it for its operations before each prepare.
  EXPECT_EQ(starts_, 1);
  EXPECT_EQ(children(), 1u);
  EXPECT_EQ(ops(), (std::vector<std::string>{"hello", "prepare", "transcribe", "hello", "prepare", "transcribe"}));
}

TEST_F(WarmEngineTest, AFailingStartLeavesTheSlotEmptyAndIsTriedAgain) {
  int tries = 0;
  auto start = [&tries]() -> qarn_engine_proto::Result<EnginePtr> {
    ++tries;
    return std::unexpected(qarn_engine_proto::Error::breaker_open("The speech engine keeps stopping."));
  };
  auto engine = WarmEngine::with_spawn(io_.get_executor(), start, KeepWarm::M15, clock_.sleeper());
  for (int i = 1; i <= 2; ++i) {
    auto got = await(engine.ready());
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message(), "dictation engine: The speech engine keeps stopping.");
    EXPECT_FALSE(await(engine.loaded()));
    EXPECT_EQ(tries, i);
  }
  engine.prewarm();
  ASSERT_TRUE(run_until([&] { return engine.last_error().has_value(); }));
  EXPECT_EQ(engine.last_error(), "dictation engine: The speech engine keeps stopping.");
  engine.set_error(std::nullopt);
  EXPECT_EQ(engine.last_error(), std::nullopt);
}

TEST_F(WarmEngineTest, AReleaseDueWhileATranscriptionRunsDoesNothing) {
  // An in-process engine whose transcription waits until the test lets it go.
  using Op = qarn_test::StubEngine::Op;
  auto stub = std::make_shared<qarn_test::StubEngine>();
  qarn_test::Gate gate(io_);
  stub->hold(Op::transcribe, gate);
  auto start = [stub]() -> qarn_engine_proto::Result<EnginePtr> { return stub; };
  auto engine = WarmEngine::with_spawn(io_.get_executor(), start, KeepWarm::M5, clock_.sleeper());
  ASSERT_TRUE(await(engine.ready()).has_value());

  // One release scheduled before the take, one while it runs.
  engine.schedule_release(5s);
  std::optional<Result<qarn_engine_proto::TranscribeResult>> result;
  asio::co_spawn(io_, engine.transcribe("take.wav", {}), [&](std::exception_ptr, auto r) { result = std::move(r); });
  ASSERT_TRUE(run_until([&] { return gate.waiting() == 1; }));
  engine.schedule_release(5s);
  settle();
  clock_.advance(5s);
  settle();
  EXPECT_EQ(stub->calls(Op::release), 0);
  gate.open();
  ASSERT_TRUE(run_until([&] { return result.has_value(); }));
  EXPECT_TRUE(result->has_value());
  settle();
  EXPECT_EQ(stub->calls(Op::release), 0) << "both releases are void";
  EXPECT_TRUE(await(engine.loaded()));
  EXPECT_EQ(stub->calls(Op::prepare), 1);
}

TEST(WarmEngineCommand, StartsTheEngineInDictationModeOnTheModelsFolder) {
  const auto c = command("/opt/corvane/corvane-engine", "/data/models");
  EXPECT_EQ(c.program, "/opt/corvane/corvane-engine");
  EXPECT_EQ(c.args, (std::vector<std::string>{"--models-dir", "/data/models", "--dictation"}));
  EXPECT_TRUE(c.env.empty());
  EXPECT_EQ(c.path_map, qarn_engine_proto::PathMap::identity());
  EXPECT_EQ(c.base_timeout, 120s);
  EXPECT_EQ(c.model_timeout, 3600s);
  EXPECT_EQ(c.max_line_bytes, 67'108'864u);
  // A folder name that is not UTF-8 is still one argument.
  EXPECT_EQ(command("e", std::string("/data/m\xff")).args.at(1), "/data/m\xef\xbf\xbd");
}

}  // namespace
}  // namespace qarn_dictation::warm
