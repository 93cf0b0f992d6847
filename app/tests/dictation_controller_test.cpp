// The dictation controller driven message by message on a clock of the
// test's own: the take's transcription through the fake engine child, the
// history row and meeting mark it leaves, what a copy instead of a paste
// says, a microphone that will not open, a delivery that never reports back
// and an engine that brings its own models.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <future>
#include <fstream>
#include <nlohmann/json.hpp>

#include "../../lib/qarn-core/tests/pipeline_wav_support.hpp"
#include "app_test_support.hpp"
#include "corvane/desktop/hotkey.hpp"
#include "corvane/dictation/controller.hpp"
#include "corvane/dictation/shortcut.hpp"
#include "corvane/shell/runtime.hpp"
#include "corvane/shell/state.hpp"
#include "file_text.hpp"
#include "qarn_core/models/catalog.hpp"
#include "qarn_core/repo/dictation.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "recorder_test_support.hpp"
#include "test_paths.hpp"

namespace corvane::dictation::controller {
namespace {

namespace fs = std::filesystem;
using qarn_dictation::deliver::Desktop;
using qarn_dictation::deliver::Focus;
using qarn_dictation::deliver::Snapshot;
using nlohmann::json;
using qarn_core::pipeline::testing_support::write_wav;
using qarn_test::file_text;

// A desktop that takes every paste and copy.
class TakingDesktop : public Desktop {
 public:
  Focus focus() override { return {.app = "Zenity", .bundle_id = "zenity"}; }
  bool trusted() override { return true; }
  bool modifiers_down() override { return false; }
  qarn_support::Result<std::uint64_t, std::string> set_text(std::string_view, bool) override { return ++change; }
  qarn_support::Result<Snapshot, std::string> read_clipboard(std::size_t) override { return Snapshot{}; }
  qarn_support::Result<bool, std::string> put_back(const Snapshot&, std::optional<std::uint64_t>) override {
    return true;
  }
  qarn_support::Result<void, std::string> press_paste() override { return {}; }
  bool wait_fetched(std::uint64_t, std::chrono::milliseconds) override { return true; }
  void sleep_for(std::chrono::milliseconds) override {}
  std::atomic<std::uint64_t> change{0};
};

// The desktop's shortcuts holding one chord, whose handler the test calls
// as the desktop would on its key events.
struct OneChordKeys final : hotkey::ShortcutLayer {
  qarn_support::Result<void, std::string> register_shortcut(const hotkey::Shortcut&) override {
    return std::unexpected(std::string("only handled chords"));
  }
  qarn_support::Result<void, std::string> register_handled(const hotkey::Shortcut&,
                                                           hotkey::KeyHandler key_handler) override {
    handler = std::move(key_handler);
    return {};
  }
  hotkey::KeyHandler handler;
};

class DictationTakes : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = qarn_core::Db::open(dir_.path() / "corvane.db");
    ASSERT_TRUE(db);
    state_ = std::make_shared<state::AppState>();
    state_->db = std::make_shared<qarn_core::Db>(std::move(*db));
    state_->data_dir = dir_.path();
    state_->recorder = rig_.rec;
    state_->settings_cell = std::make_shared<state::SharedSettings>();
    state_->dictation_model_mutex = std::make_shared<std::mutex>();
    state_->dictation_model = std::make_shared<std::string>(kDefaultModel);
    fs::create_directories(dir_.path() / "engine");
  }

  // The fake engine child, answering with these words and following the
  // script for its counted requests.
  qarn_engine_proto::EngineCommand engine_command(const std::string& script = "") const {
    auto command =
        qarn_dictation::warm::command(qarn_test::from_test_program(QARN_FAKE_ENGINE), dir_.path() / "models");
    command.args.insert(command.args.end(),
                        {"--words", "um,hello,world,uh", "--state", (dir_.path() / "engine").string()});
    if (!script.empty()) command.args.insert(command.args.end(), {"--script", script});
    return command;
  }

  void install_models() {
    for (const std::string_view id : {kDefaultModel, kVadModel}) {
      fs::create_directories(dir_.path() / "models" / std::string(id));
      std::ofstream(dir_.path() / "models" / std::string(id) / ".ok") << *qarn_core::models::catalog::sha256_of(id);
    }
  }

  // Builds the shared state and the controller; the app state is managed
  // unless `without_state`.
  void start(qarn_dictation::settings::DictationSettings settings = {}, bool without_state = false) {
    if (!without_state) app_.states().manage(state_);
    auto executor = runtime::context().get_executor();
    auto command = engine_command();
    auto warm = qarn_dictation::warm::WarmEngine::with_spawn(
        executor,
        [executor, command]() -> qarn_engine_proto::Result<qarn_dictation::warm::EnginePtr> {
          auto started = qarn_engine_proto::ProcessEngine::spawn(executor, command);
          if (!started) return std::unexpected(started.error());
          return qarn_dictation::warm::EnginePtr(std::move(*started));
        },
        qarn_dictation::settings::KeepWarm::Off);
    channel_ = std::make_shared<Channel>();
    shared_ = std::make_shared<Shared>(app_, dir_.path() / "settings.json", dir_.path(), std::move(warm),
                                       state_->dictation_model_mutex, state_->dictation_model, std::move(settings),
                                       channel_, executor);
    controller_.emplace(shared_, world());
  }

  Surroundings world() {
    Surroundings world;
    world.start_mic = [this](const fs::path& wav, const std::optional<std::string>&)
        -> qarn_support::Result<std::unique_ptr<MicCapture>, std::string> {
      if (mic_error) return std::unexpected(*mic_error);
      write_wav(wav, audio_samples);
      return std::unique_ptr<MicCapture>(std::make_unique<StillMic>());
    };
    world.microphone = [] { return qarn_dictation::permission::Access::Granted; };
    world.hold_always_on = [this](bool on) { holds.push_back(on); };
    world.desktop = [this] { return desktop; };
    world.register_key = [this](const std::string& key, std::function<void()> on_down)
        -> qarn_support::Result<void, std::string> {
      cancel_keys.emplace_back(key, std::move(on_down));
      return {};
    };
    world.unregister_key = [this](const std::string& key) -> qarn_support::Result<void, std::string> {
      released_keys.push_back(key);
      return {};
    };
    world.now = [this] { return now; };
    return world;
  }

  struct StillMic final : MicCapture {
    float level() const override { return 0.25f; }
    std::uint64_t elapsed_ms() const override { return 100; }
    void request_stop() override {}
    qarn_support::Result<void, std::string> stop() override { return {}; }
  };

  // Hands the controller every message until `done`, as its loop would.
  template <class Pred>
  void pump(Pred done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < limit) {
      std::optional<Msg> msg;
      if (channel_->receive_for(std::chrono::milliseconds(20), msg) == Channel::Received::Message)
        controller_->handle(std::move(*msg));
      controller_->after_wait();
    }
    ASSERT_TRUE(done()) << "the take did not finish";
  }

  // Toggle to start, the time passes, toggle to stop; then until done.
  void take() {
    controller_->handle(Msg{Msg::Toggle{}});
    now += std::chrono::seconds(2);
    controller_->after_wait();
    controller_->handle(Msg{Msg::Toggle{}});
    pump([this] { return finished(); });
  }

  std::vector<json> states() const {
    std::vector<json> out;
    for (const auto& [event, payload] : app_.events())
      if (event == kStateEvent) out.push_back(json::parse(payload));
    return out;
  }
  bool finished() const {
    const auto all = states();
    if (all.empty()) return false;
    const std::string phase = all.back()["phase"];
    return phase == "done" || phase == "error" || phase == "cancelled";
  }
  std::string engine_requests() const { return file_text(dir_.path() / "engine" / "requests"); }
  std::vector<qarn_core::repo::Dictation> history() const {
    return qarn_core::repo::DictationRepo(*state_->db).list(std::nullopt, 10).value();
  }

  testing::TempDir dir_;
  testing::RecordingApp app_;
  testing::RecorderRig rig_;
  std::shared_ptr<state::AppState> state_;
  std::shared_ptr<Channel> channel_;
  std::shared_ptr<Shared> shared_;
  std::optional<Controller> controller_;

  Clock::time_point now = Clock::now();
  std::uint32_t audio_samples = 16000 * 2;
  std::optional<std::string> mic_error;
  std::vector<bool> holds;
  std::vector<std::pair<std::string, std::function<void()>>> cancel_keys;
  std::vector<std::string> released_keys;
  std::shared_ptr<Desktop> desktop = std::make_shared<TakingDesktop>();
};

TEST_F(DictationTakes, ATakeIsPastedStoredAndShownWithRisingNumbers) {
  install_models();
  start();
  take();
  const auto all = states();
  ASSERT_GE(all.size(), 3u);
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i]["seq"], i + 1);
  EXPECT_EQ(all.front()["phase"], "listening");
  EXPECT_EQ(all.back(), json::parse(R"({"seq":)" + std::to_string(all.size()) +
                                    R"(,"phase":"done","level":0.0,"elapsedMs":0,"preview":"Hello world",)"
                                    R"("message":null,"output":"paste"})"))
      << shared_->warm.last_error().value_or("") << engine_requests();
  const auto rows = history();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text, "Hello world");
  EXPECT_EQ(rows[0].output, "paste");
  EXPECT_EQ(rows[0].app, std::optional<std::string>("Zenity"));
  EXPECT_EQ(rows[0].audio_ms, 2000);
  EXPECT_EQ(holds, (std::vector<bool>{true, false}));
  EXPECT_EQ(shared_->last_state().phase, Phase::Done);
}

TEST_F(DictationTakes, AHundredMillisecondsOfAudioIsNothingHeardWithoutTheEngine) {
  install_models();
  audio_samples = 1600;
  start();
  take();
  EXPECT_EQ(states().back()["message"], "Nothing was heard.");
  EXPECT_EQ(states().back()["phase"], "done");
  EXPECT_EQ(engine_requests().find("transcribe"), std::string::npos) << engine_requests();
  EXPECT_TRUE(fs::is_empty(dir_.path() / "tmp"));
  EXPECT_TRUE(history().empty());
}

TEST_F(DictationTakes, ATapIsTooShortAndEscapeWithTheChordCancelsAHeldTake) {
  install_models();
  start();
  {
    std::lock_guard lock(shared_->registration_mutex);
    shared_->registration.registered = "Ctrl+Alt+Space";
  }
  // A tap read as it happens, and one whose release a busy program read
  // 400 ms after its press though the desktop timed it at 100 ms.
  for (const auto& [read_after, held_ms] : {std::pair{std::chrono::milliseconds(100), std::optional<std::uint64_t>()},
                                            std::pair{std::chrono::milliseconds(400), std::optional<std::uint64_t>(100)}}) {
    controller_->handle(Msg{Msg::Pressed{}});
    now += read_after;
    controller_->handle(Msg{Msg::Released{held_ms}});
    pump([this] { return finished(); });
    EXPECT_EQ(states().back()["message"], kTooShort) << read_after.count();
  }
  // The same late tap from the desktop's key events through the shortcut's
  // handler: the desktop's time of the hold reaches the controller.
  auto keys = std::make_shared<OneChordKeys>();
  app_.states().manage<hotkey::ShortcutLayer>(keys);
  ASSERT_TRUE(on_key(shared_, "Ctrl+Alt+Space"));
  ASSERT_TRUE(keys->handler);
  keys->handler(hotkey::KeyState::Pressed, std::nullopt);
  pump([this] { return states().back()["phase"] == "listening"; });
  now += std::chrono::milliseconds(400);
  keys->handler(hotkey::KeyState::Released, 100);
  pump([this] { return finished(); });
  EXPECT_EQ(states().back()["message"], kTooShort);
  EXPECT_EQ(engine_requests().find("transcribe"), std::string::npos) << engine_requests();

  cancel_keys.clear();
  released_keys.clear();
  controller_->handle(Msg{Msg::Pressed{}});
  ASSERT_EQ(cancel_keys.size(), 2u);
  EXPECT_EQ(cancel_keys[0].first, "Escape");
  EXPECT_EQ(cancel_keys[1].first, "Ctrl+Alt+Escape");
  now += std::chrono::seconds(1);
  controller_->after_wait();
  cancel_keys[1].second();
  pump([this] { return states().back()["phase"] == "cancelled"; });
  EXPECT_EQ(states().back()["message"], kCancelled);
  EXPECT_EQ(released_keys, (std::vector<std::string>{"Escape", "Ctrl+Alt+Escape"}));
  EXPECT_TRUE(history().empty());
}

TEST_F(DictationTakes, LeftoverTakeFilesGoAtStart) {
  fs::create_directories(dir_.path() / "tmp");
  for (const char* name : {"dictation-123-4.wav", "dictation.wav", "dictation-notes.txt"})
    std::ofstream(dir_.path() / "tmp" / name) << "x";
  remove_leftovers(dir_.path() / "tmp");
  EXPECT_FALSE(fs::exists(dir_.path() / "tmp" / "dictation-123-4.wav"));
  EXPECT_TRUE(fs::exists(dir_.path() / "tmp" / "dictation.wav"));
  EXPECT_TRUE(fs::exists(dir_.path() / "tmp" / "dictation-notes.txt"));
}

TEST_F(DictationTakes, RestrictedModeCopiesAndSaysHowToPaste) {
  install_models();
  state_->settings_cell->value.work_pc_mode = true;
  start();
  take();
  EXPECT_EQ(states().back()["output"], "copy");
  EXPECT_EQ(states().back()["message"], "Restricted mode is on, so dictation copies the text. Paste it with Ctrl+V.");
  EXPECT_EQ(history().at(0).output, "copy");
}

TEST_F(DictationTakes, ATakeDuringARecordingMarksTheMeeting) {
  install_models();
  ASSERT_EQ(rig_.rec->start_tracked(recorder::Source::zoom).kind, recorder::StartOutcome::Kind::Started);
  const std::string meeting_id = rig_.rec->status().meeting_id.value();
  // The library holds the meeting under the recorder's id.
  auto made = qarn_core::repo::MeetingRepo(*state_->db).create({.title = "Call", .started_at = 1});
  ASSERT_TRUE(made);
  ASSERT_TRUE(state_->db->with_conn([&](qarn_core::Conn& conn) {
    return conn.execute("UPDATE meetings SET id = ?1 WHERE id = ?2", {meeting_id, made->id});
  }));
  rig_.backend->capture->elapsed = 5000;
  start();
  controller_->handle(Msg{Msg::Toggle{}});
  rig_.backend->capture->elapsed = 7000;
  controller_->handle(Msg{Msg::Toggle{}});
  pump([this] { return finished(); });

  std::vector<std::tuple<std::string, std::int64_t, std::int64_t, std::int64_t, std::string>> marks;
  ASSERT_TRUE(state_->db->with_conn([&](qarn_core::Conn& conn) {
    return conn.each("SELECT meeting_id, start_ms, end_ms, skip, dictation_id FROM dictation_marks", {},
                     [&](const qarn_core::Row& row) {
                       marks.emplace_back(row.text(0), row.int64(1), row.int64(2), row.int64(3), row.text(4));
                     });
  }));
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0], std::make_tuple(meeting_id, std::int64_t{4700}, std::int64_t{7300}, std::int64_t{1},
                                      history().at(0).id));
  EXPECT_EQ(history().at(0).meeting_id, std::optional<std::string>(meeting_id));
}

TEST_F(DictationTakes, AMicrophoneThatWillNotOpenReturnsToIdle) {
  install_models();
  mic_error = "no such device";
  start();
  controller_->handle(Msg{Msg::Toggle{}});
  EXPECT_EQ(controller_->machine_state(), qarn_dictation::machine::State::Idle);
  EXPECT_EQ(holds, (std::vector<bool>{true, false}));
  EXPECT_EQ(states().back()["phase"], "error");
  EXPECT_EQ(states().back()["message"], "The microphone could not be opened: no such device");
  // No prewarm started a child.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(dir_.path() / "engine" / "pids"));
}

TEST_F(DictationTakes, ADeliveryThatNeverReportsEndsAfterTenSeconds) {
  install_models();
  // A desktop whose focus never answers keeps the delivery thread away.
  struct StuckDesktop final : TakingDesktop {
    std::promise<void> never;
    Focus focus() override {
      never.get_future().wait();
      return {};
    }
  };
  // Its delivery thread never ends, so the desktop is never destroyed.
  static auto* stuck = new std::shared_ptr<StuckDesktop>(std::make_shared<StuckDesktop>());
  desktop = *stuck;
  start();
  controller_->handle(Msg{Msg::Toggle{}});
  now += std::chrono::seconds(2);
  controller_->handle(Msg{Msg::Toggle{}});
  pump([this] { return controller_->machine_state() == qarn_dictation::machine::State::Delivering; });
  now += std::chrono::milliseconds(9999);
  controller_->after_wait();
  EXPECT_FALSE(finished());
  now += std::chrono::milliseconds(1);
  controller_->after_wait();
  EXPECT_EQ(states().back()["phase"], "error");
  EXPECT_EQ(states().back()["message"], "The text could not be put in. It is in History.");
  EXPECT_EQ(history().at(0).output, "none");
  EXPECT_EQ(controller_->machine_state(), qarn_dictation::machine::State::Idle);
}

TEST_F(DictationTakes, AnEngineThatBringsItsOwnModelsIsPreparedOnce) {
  state_->engine = std::make_shared<engine::LazyEngine>(
      engine_command("error:this engine does not fetch models"), nullptr);
  start();
  auto done = std::make_shared<std::promise<qarn_support::Result<void, std::string>>>();
  auto answer = done->get_future();
  boost::asio::co_spawn(
      runtime::context().get_executor(),
      [shared = shared_, done]() -> qarn_core::Awaitable<void> {
        auto ensuring = ensure_models(shared);
        done->set_value(co_await std::move(ensuring));
      },
      boost::asio::detached);
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const auto ensured = answer.get();
  // The fake prepares without installing, so the model is still missing.
  ASSERT_FALSE(ensured.has_value());
  EXPECT_EQ(ensured.error(), "the speech model is not ready");
  const std::string requests = engine_requests();
  std::size_t prepares = 0, fetches = 0;
  for (std::size_t at = 0; (at = requests.find("\"prepare\"", at)) != std::string::npos; ++at) ++prepares;
  for (std::size_t at = 0; (at = requests.find("\"fetch\"", at)) != std::string::npos; ++at) ++fetches;
  EXPECT_EQ(prepares, 1u) << requests;
  EXPECT_EQ(fetches, 1u) << requests;
  EXPECT_EQ(states().back()["message"], "Getting the speech model ready (about 480 MB, once).");
}

}  // namespace
}  // namespace corvane::dictation::controller
