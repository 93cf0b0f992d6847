// Voice enrolment in the desktop program, on a recorder over a scripted
// backend, a capture whose elapsed time the test sets and a scripted speech
// engine: starting and refusing readings, the level meter, the stop and its
// save, cancels racing the save, and the quit.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "app_test_support.hpp"
#include "corvane/commands/enroll.hpp"
#include "corvane/main.hpp"
#include "corvane/shell/runtime.hpp"
#include "corvane/shell/state.hpp"
#include "lib/qarn-audio/tests/fake_device_host.hpp"
#include "qarn_core/repo/people.hpp"
#include "recorder_test_support.hpp"
#include "stub_engine.hpp"
#include "test_voices.hpp"
#include "run_within.hpp"

namespace corvane::commands::enroll {
namespace {

namespace fs = std::filesystem;
namespace proto = qarn_engine_proto;
using namespace std::chrono_literals;
using nlohmann::json;
using qarn_core::pipeline::admission::Admission;
using qarn_test::StubEngine;

// The capture's state as the test sees it: the clock runs as the test sets
// it, until the first stop request freezes it.
struct FakeReading {
  std::atomic<std::uint64_t> clock_ms{0};
  std::atomic<std::int64_t> frozen_ms{-1};
  std::atomic<int> stop_requests{0};
  std::atomic<bool> stopped{false};
  // Stopped, or dropped (which ends a live capture too).
  std::atomic<bool> ended{false};
  std::atomic<bool> stop_fails{false};
  // Runs as the capture is dropped, before it has let go of the device.
  std::function<void()> on_close;

  void freeze() {
    std::int64_t open = -1;
    frozen_ms.compare_exchange_strong(open, static_cast<std::int64_t>(clock_ms.load()));
  }
};

class FakeEnrollCapture final : public Capture {
 public:
  explicit FakeEnrollCapture(std::shared_ptr<FakeReading> reading) : reading_(std::move(reading)) {}
  ~FakeEnrollCapture() override {
    if (reading_->on_close) reading_->on_close();
    reading_->ended = true;
  }
  float level() const override { return 0.5f; }
  std::uint64_t elapsed_ms() const override {
    const std::int64_t frozen = reading_->frozen_ms.load();
    return frozen >= 0 ? static_cast<std::uint64_t>(frozen) : reading_->clock_ms.load();
  }
  void request_stop() override {
    ++reading_->stop_requests;
    reading_->freeze();
  }
  qarn_support::Result<void, std::string> stop() override {
    reading_->freeze();
    reading_->stopped = true;
    reading_->ended = true;
    if (reading_->stop_fails) return std::unexpected(std::string("the device vanished"));
    return {};
  }

 private:
  std::shared_ptr<FakeReading> reading_;
};

// Gives the answer a readable form in failures.
std::string answer_text(const Reply& reply) { return reply ? "value " + *reply : "error " + reply.error(); }
std::string answer_text(const char* value) { return answer_text(Reply(value)); }
std::string refusal_text(std::string_view sentence) {
  return answer_text(Reply(std::unexpected(std::string(sentence))));
}

bool enroll_eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class EnrollRig : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = &testing::MemoryLog::install();
    auto opened = qarn_core::Db::open(data_.path() / "corvane.db");
    ASSERT_TRUE(opened) << opened.error().debug();
    db_ = std::make_shared<qarn_core::Db>(std::move(*opened));
  }

  Answered<std::uint64_t> begin() {
    reading_ = std::make_shared<FakeReading>();
    StartCapture start = [this](const fs::path& path) -> qarn_support::Result<std::unique_ptr<Capture>, std::string> {
      fs::create_directories(path.parent_path());
      testing::put(path, "RIFF");
      if (capture_fails_) return std::unexpected(std::string("no such device"));
      return std::make_unique<FakeEnrollCapture>(reading_);
    };
    LevelFn on_level = [this](std::uint64_t elapsed_ms, float) {
      std::lock_guard lock(levels_mutex_);
      levels_.push_back(elapsed_ms);
    };
    return state_.begin(recorder_.rec, *gate_, data_.path(), start, std::move(on_level));
  }

  // The stop command's flow on the program's run time, as the page calls it.
  std::future<Reply> stop_later(const std::string& name) {
    auto answered = std::make_shared<std::promise<Reply>>();
    auto future = answered->get_future();
    SaveContext context{.db = db_, .data_dir = data_.path(), .engine = engine_};
    boost::asio::co_spawn(runtime::context(), stop_and_save(state_, std::move(context), name),
                          [answered](std::exception_ptr failure, Reply reply) {
                            if (failure) reply = std::unexpected(std::string("the stop threw"));
                            answered->set_value(std::move(reply));
                          });
    return future;
  }
  Reply stop(const std::string& name = "Ada") { return qarn_test::get_within(stop_later(name), "a command's answer"); }

  // The engine hears `vad_ms` of speech in one span and embeds `embed_ms`.
  void engine_hears(std::uint64_t vad_ms, std::uint64_t embed_ms) {
    engine_->on_vad([vad_ms](const proto::VadReq&) { return proto::VadResult{{{0, vad_ms}}, vad_ms, 60000}; });
    engine_->on_embed([embed_ms](const proto::EmbedReq&) {
      return proto::EmbedResult{qarn_test::voice_from_seed(11), "titanet-large", "titanet-large-v1", embed_ms};
    });
  }

  // A reading whose save is under way: the engine's voice activity step
  // waits until the test sets `release_`.
  std::future<Reply> saving() {
    engine_hears(45000, 40000);
    engine_->on_vad([this, released = release_.get_future().share()](const proto::VadReq&) {
      vad_reached_.set_value();
      released.wait();
      return proto::VadResult{{{0, 45000}}, 45000, 60000};
    });
    EXPECT_TRUE(begin());
    auto answer = stop_later("Ada");
    qarn_test::wait_within(vad_reached_.get_future(), "the save reaching the engine");
    return answer;
  }

  std::vector<std::uint64_t> levels() {
    std::lock_guard lock(levels_mutex_);
    return levels_;
  }
  std::int64_t enroll_samples() {
    auto n = db_->with_conn([](qarn_core::Conn& conn) {
      return conn.query_int64("SELECT count(*) FROM voice_samples WHERE meeting_id = 'enroll'");
    });
    return n.value_or(-1);
  }
  bool folder_is_empty() const {
    const fs::path folder = data_.path() / "enroll";
    return !fs::exists(folder) || fs::is_empty(folder);
  }
  // The microphone is free again (and stays free: the test's reservation
  // goes at once).
  bool mic_free() { return recorder::Recorder::reserve_mic(recorder_.rec).has_value(); }

  testing::MemoryLog* log_ = nullptr;
  testing::TempDir data_;
  std::shared_ptr<qarn_core::Db> db_;
  testing::RecorderRig recorder_;
  std::shared_ptr<Admission> gate_ = Admission::create();
  std::shared_ptr<StubEngine> engine_ = std::make_shared<StubEngine>();
  std::shared_ptr<FakeReading> reading_;
  std::atomic<bool> capture_fails_{false};
  std::mutex levels_mutex_;
  std::vector<std::uint64_t> levels_;
  std::promise<void> vad_reached_;
  std::promise<void> release_;
  // Last, so that it goes first: its meter thread writes the levels and its
  // save reaches the engine's promises until the state has joined them.
  EnrollState state_;
};

const std::string kCancelledText = refusal_text("Teaching your voice was cancelled.");

TEST_F(EnrollRig, OneReadingAtATimeAndRefusedStartsChangeNothing) {
  ASSERT_EQ(begin(), 1u);
  EXPECT_EQ(recorder_.rec->start_tracked(recorder::Source::zoom).text, recorder::kEnrolmentUsesMic);
  EXPECT_EQ(begin().error(), kAlreadyTeaching);
  EXPECT_FALSE(reading_->ended);  // the first reading goes on
  EXPECT_TRUE(gate_->busy());

  EXPECT_FALSE(state_.cancel(7));
  EXPECT_TRUE(state_.cancel(1));
  EXPECT_TRUE(folder_is_empty());
  EXPECT_FALSE(gate_->busy());
  EXPECT_TRUE(mic_free());
  EXPECT_EQ(answer_text(stop()), refusal_text(kNotOpen));

  capture_fails_ = true;
  EXPECT_EQ(begin().error(), kMicNotOpened);
  EXPECT_EQ(log_->matching("enrollment capture did not start: no such device").size(), 1u);
  EXPECT_TRUE(folder_is_empty());
  EXPECT_FALSE(gate_->busy());
  EXPECT_TRUE(mic_free());
  capture_fails_ = false;
  ASSERT_EQ(begin(), 2u);  // the failed start used no id
  EXPECT_TRUE(state_.cancel(2));

  {
    auto installing = gate_->enter_install();
    ASSERT_TRUE(installing);
    EXPECT_EQ(begin().error(), qarn_core::pipeline::admission::kInstallingText);
  }
  ASSERT_EQ(recorder_.rec->start_tracked(recorder::Source::zoom).kind, recorder::StartOutcome::Kind::Started);
  EXPECT_EQ(begin().error(), recorder::kStopFirst);
  EXPECT_FALSE(gate_->busy());
  ASSERT_TRUE(recorder_.rec->stop());

  EXPECT_TRUE(state_.shutdown(10s));
  EXPECT_EQ(begin().error(), kClosing);
}

TEST_F(EnrollRig, ARecordingAskedForWhileACancelledReadingClosesStartsOnceItHasClosed) {
  ASSERT_EQ(begin(), 1u);
  std::promise<void> closing;
  std::promise<void> may_close;
  reading_->on_close = [&, go = may_close.get_future().share()] {
    closing.set_value();
    go.wait();
  };
  std::thread cancel([&] { EXPECT_TRUE(state_.cancel(1)); });
  qarn_test::wait_within(closing.get_future(), "the cancelled reading closing");
  auto started = std::async(std::launch::async, [&] { return recorder_.rec->start_tracked(recorder::Source::zoom); });
  // Long enough for a start that does not wait to have been refused.
  EXPECT_EQ(started.wait_for(100ms), std::future_status::timeout);
  may_close.set_value();
  cancel.join();
  auto outcome = started.get();
  EXPECT_EQ(outcome.kind, recorder::StartOutcome::Kind::Started) << outcome.text;
  ASSERT_TRUE(recorder_.rec->stop());
}

TEST_F(EnrollRig, LevelsKeepComingWithTheTimeFrozenOnceTheMinuteIsUp) {
  ASSERT_EQ(begin(), 1u);
  reading_->clock_ms = 59000;
  ASSERT_TRUE(enroll_eventually([&] { return levels().size() >= 3; }));
  EXPECT_EQ(reading_->stop_requests, 0);

  reading_->clock_ms = 60000;
  ASSERT_TRUE(enroll_eventually([&] { return reading_->stop_requests > 0; }));
  reading_->clock_ms = 75000;  // the clock runs on; the capture has stopped
  const std::size_t at_the_minute = levels().size();
  std::this_thread::sleep_for(1s);
  const auto later = levels();
  // About ten a second; loose bounds, the machine may be busy.
  EXPECT_GE(later.size() - at_the_minute, 4u);
  EXPECT_LE(later.size() - at_the_minute, 12u);
  for (std::size_t i = at_the_minute; i < later.size(); ++i) EXPECT_EQ(later[i], 60000u);
  EXPECT_FALSE(reading_->ended);  // the reading waits for the user

  EXPECT_TRUE(state_.cancel(1));
  const std::size_t after_cancel = levels().size();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(levels().size(), after_cancel);
  EXPECT_TRUE(reading_->ended);
}

TEST_F(EnrollRig, AStopSavesTheReadingAndEndsItWhateverTheAnswer) {
  engine_hears(45000, 40000);
  ASSERT_EQ(begin(), 1u);
  EXPECT_EQ(answer_text(stop("  Ada ")), answer_text(R"({"speechMs":40000,"ok":true})"));
  EXPECT_EQ(enroll_samples(), 1);
  auto owner = qarn_core::repo::PeopleRepo(*db_).owner();
  ASSERT_TRUE(owner && *owner);
  EXPECT_EQ((*owner)->name, "Ada");
  EXPECT_TRUE(reading_->stopped);
  EXPECT_TRUE(folder_is_empty());
  EXPECT_FALSE(gate_->busy());
  EXPECT_TRUE(mic_free());
  EXPECT_EQ(answer_text(stop()), refusal_text(kNotOpen));

  const struct {
    std::function<void()> script;
    std::string name;
    Reply answer;
  } cases[] = {
      {[&] { engine_hears(31000, 29000); }, "Ada", R"({"speechMs":29000,"ok":false})"},
      {[&] {
         engine_->on_vad([](const proto::VadReq&) { return proto::VadResult{{{500, 500}}, 0, 60000}; });
       },
       "Ada", std::unexpected(std::string("the engine returned inconsistent speech spans"))},
      {[&] {
         engine_->on_vad([](const proto::VadReq&) -> proto::Result<proto::VadResult> {
           return std::unexpected(proto::Error::engine("no model"));
         });
       },
       "Ada", std::unexpected(std::string(kEngineFailed))},
      {[&] { engine_hears(45000, 40000); }, "  ", std::unexpected(std::string("Type your name first."))},
      {[&] { reading_->stop_fails = true; }, "Ada", std::unexpected(std::string(kNotFinished))},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(begin());
    c.script();
    EXPECT_EQ(answer_text(stop(c.name)), answer_text(c.answer)) << c.name;
    EXPECT_TRUE(folder_is_empty());
    EXPECT_TRUE(mic_free());
    EXPECT_FALSE(gate_->busy());
  }
  EXPECT_EQ(log_->matching("enrollment capture did not stop cleanly: the device vanished").size(), 1u);
  EXPECT_EQ(enroll_samples(), 1);
}

TEST_F(EnrollRig, ACancelBeforeTheCommitWinsAndTheSaveHoldsTheMicrophoneUntilItEnds) {
  auto answer = saving();
  EXPECT_EQ(begin().error(), kStillSaving);
  EXPECT_EQ(answer_text(stop()), refusal_text(kStillSaving));
  EXPECT_EQ(recorder::Recorder::reserve_mic(recorder_.rec).error(), recorder::kAlreadyTeaching);
  EXPECT_TRUE(gate_->busy());
  EXPECT_FALSE(state_.cancel(2));
  EXPECT_TRUE(state_.cancel(1));

  release_.set_value();
  EXPECT_EQ(answer_text(answer.get()), kCancelledText);
  EXPECT_EQ(enroll_samples(), 0);
  EXPECT_FALSE(qarn_core::repo::PeopleRepo(*db_).owner().value_or(std::nullopt));
  EXPECT_TRUE(folder_is_empty());
  EXPECT_FALSE(gate_->busy());
  EXPECT_EQ(begin(), 2u);
}

TEST_F(EnrollRig, AQuitEndsAReadingAtOnceAndWaitsForASaveOnlyUpToItsLimit) {
  ASSERT_EQ(begin(), 1u);
  EXPECT_TRUE(state_.shutdown(10s));
  EXPECT_TRUE(reading_->ended);
  EXPECT_TRUE(folder_is_empty());
  EXPECT_TRUE(mic_free());

  EnrollState fresh;
  state_ = fresh;
  auto answer = saving();
  const fs::path recording = *fs::directory_iterator(data_.path() / "enroll");
  const std::size_t warned = log_->matching(kQuitTimedOut).size();
  EXPECT_FALSE(state_.shutdown(200ms));
  EXPECT_EQ(log_->matching(kQuitTimedOut).size(), warned + 1);
  EXPECT_FALSE(fs::exists(recording));

  release_.set_value();
  EXPECT_EQ(answer_text(answer.get()), kCancelledText);
  EXPECT_EQ(enroll_samples(), 0);
}

TEST_F(EnrollRig, AQuitWaitsForASaveThatEndsInTime) {
  auto answer = saving();
  const std::size_t warned = log_->matching(kQuitTimedOut).size();
  std::thread releaser([&] {
    std::this_thread::sleep_for(100ms);
    release_.set_value();
  });
  EXPECT_TRUE(state_.shutdown(10s));
  releaser.join();
  EXPECT_EQ(answer_text(answer.get()), kCancelledText);
  EXPECT_EQ(log_->matching(kQuitTimedOut).size(), warned);
}

TEST_F(EnrollRig, ProgramEntryRegistersAnIdleEnrolmentThatTheShutDownEnds) {
  testing::RecordingApp app;
  register_states(app);
  auto registered = app.states().get<EnrollState>();
  ASSERT_TRUE(registered);
  state_ = *registered;
  ASSERT_EQ(begin(), 1u);
  shut_down(app);
  EXPECT_TRUE(reading_->ended);
  EXPECT_TRUE(mic_free());
  EXPECT_EQ(registered->begin(recorder_.rec, *gate_, data_.path(), nullptr, nullptr).error(), kClosing);
}

TEST(EnrollStartUp, OpeningTheStateSweepsRecordingsACrashLeft) {
  testing::TempDir data;
  fs::create_directories(data.path() / "enroll");
  testing::put(data.path() / "enroll" / "enroll-1700000000000.wav", "RIFF");
  testing::put(data.path() / "enroll" / "notes.txt", "kept");
  auto opened = state::open_with_breaker(data.path(), nullptr, {}, nullptr,
                                         std::make_shared<qarn_audio::testing::FakeHost>());
  ASSERT_TRUE(opened) << opened.error().why;
  EXPECT_FALSE(fs::exists(data.path() / "enroll" / "enroll-1700000000000.wav"));
  EXPECT_TRUE(fs::exists(data.path() / "enroll" / "notes.txt"));
}

TEST(EnrollOwner, StatusAndTheSuggestedName) {
  testing::TempDir data;
  auto db = qarn_core::Db::open(data.path() / "corvane.db");
  ASSERT_TRUE(db);
  EXPECT_EQ(answer_text(status(*db)), answer_text(R"({"enrolled":false,"name":""})"));
  auto made = db->with_tx([](qarn_core::Conn& conn) {
    return qarn_core::repo::PeopleRepo::create_in(conn, {.name = "Ada Lovelace", .is_owner = true}, 1);
  });
  ASSERT_TRUE(made);
  EXPECT_EQ(answer_text(status(*db)), answer_text(R"({"enrolled":true,"name":"Ada Lovelace"})"));

  for (const auto& [full, suggested] : {std::pair{"  ada lovelace ", "Ada lovelace"}, std::pair{"", ""},
                                        std::pair{" \t", ""}, std::pair{"élodie", "Élodie"}})
    EXPECT_EQ(owner_default_name_from(full), suggested) << full;
  EXPECT_EQ(json::parse(level_json(60000, 0.5f)), json({{"level", 0.5}, {"elapsedMs", 60000}}));
}

}  // namespace
}  // namespace corvane::commands::enroll
