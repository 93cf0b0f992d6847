// Dictation's shared state: the payload of "dictation://state" with every key
// in its order, the numbering of emitted payloads, when dictation counts as
// busy, which of its models are missing, and the pill drawing each state.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <fstream>

#include "app_test_support.hpp"
#include "corvane/dictation/overlay.hpp"
#include "corvane/dictation/start.hpp"
#include "corvane/shell/runtime.hpp"
#include "qarn_core/models/catalog.hpp"

namespace corvane::dictation {
namespace {

namespace fs = std::filesystem;
using qarn_dictation::deliver::Used;

struct SharedRig {
  testing::TempDir dir;
  testing::RecordingApp app;
  std::shared_ptr<Shared> shared = std::make_shared<Shared>(
      app, dir.path() / "settings.json", dir.path(),
      qarn_dictation::warm::WarmEngine::with_spawn(
          runtime::context().get_executor(),
          []() -> qarn_engine_proto::Result<qarn_dictation::warm::EnginePtr> {
            return std::unexpected(qarn_engine_proto::Error::engine("no engine here"));
          },
          qarn_dictation::settings::KeepWarm::Off),
      std::make_shared<std::mutex>(), std::make_shared<std::string>(kDefaultModel),
      qarn_dictation::settings::DictationSettings{}, std::make_shared<controller::Channel>(),
      runtime::context().get_executor());
};

TEST(DictationSharedState, PayloadsAreNumberedInOrderWithEveryKey) {
  SharedRig rig;
  EXPECT_EQ(rig.shared->last_state(), StatePayload{});
  EXPECT_EQ(to_json(rig.shared->last_state()),
            R"({"seq":0,"phase":"idle","level":0.0,"elapsedMs":0,"preview":null,"message":null,"output":null})");
  rig.shared->emit({.phase = Phase::Listening, .level = 0.5f, .elapsed_ms = 300});
  rig.shared->emit({.phase = Phase::Done, .preview = "Hello world", .output = Used::Copy});
  const auto events = rig.app.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, "dictation://state");
  EXPECT_EQ(events[0].second,
            R"({"seq":1,"phase":"listening","level":0.5,"elapsedMs":300,"preview":null,"message":null,"output":null})");
  EXPECT_EQ(events[1].second,
            R"({"seq":2,"phase":"done","level":0.0,"elapsedMs":0,"preview":"Hello world","message":null,"output":"copy"})");
  EXPECT_EQ(rig.shared->last_state().seq, 2u);
}

TEST(DictationSharedState, BusyWhileListeningOrTranscribing) {
  SharedRig rig;
  DictationHandle handle(rig.shared);
  const std::pair<Phase, bool> cases[] = {{Phase::Idle, false},         {Phase::Listening, true},
                                          {Phase::Transcribing, true},  {Phase::Done, false},
                                          {Phase::Error, false},        {Phase::Cancelled, false}};
  for (const auto& [phase, busy] : cases) {
    rig.shared->emit({.phase = phase});
    EXPECT_EQ(handle.busy(), busy) << to_text(phase);
  }
}

TEST(DictationSharedState, MissingModelsListTheDictationModelFirst) {
  SharedRig rig;
  EXPECT_EQ(rig.shared->missing_models(), (std::vector<std::string>{std::string(kDefaultModel), "silero-vad"}));
  for (const std::string_view id : {kDefaultModel, kVadModel}) {
    fs::create_directories(rig.dir.path() / "models" / std::string(id));
    std::ofstream(rig.dir.path() / "models" / std::string(id) / ".ok") << *qarn_core::models::catalog::sha256_of(id);
  }
  EXPECT_TRUE(rig.shared->missing_models().empty());
  EXPECT_TRUE(rig.shared->model_ready());
}

// A pill that keeps what it was asked to draw.
class DrawnPills final : public overlay::OverlayLayer {
 public:
  qarn_support::Result<void, std::string> create() override { return {}; }
  void show() override {}
  void hide() override {}
  void draw(const overlay::Pill& pill) override {
    std::lock_guard lock(mutex_);
    drawn_.push_back(pill);
  }
  std::vector<overlay::Pill> drawn() const {
    std::lock_guard lock(mutex_);
    return drawn_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<overlay::Pill> drawn_;
};

TEST(DictationPill, DrawsEveryPublishedState) {
  SharedRig rig;
  auto pill = std::make_shared<DrawnPills>();
  rig.app.states().manage<overlay::OverlayLayer>(pill);
  ASSERT_TRUE(overlay::create(rig.app));
  rig.shared->emit({.phase = Phase::Listening, .level = 0.25f, .elapsed_ms = 700});
  rig.shared->emit({.phase = Phase::Transcribing, .message = "Still finishing the last one."});
  rig.shared->emit({.phase = Phase::Error, .message = "Dictation could not transcribe that. Try again."});
  rig.shared->emit({.phase = Phase::Done, .output = Used::Paste});
  rig.shared->emit({.phase = Phase::Done, .message = "A password field has focus, so the text was copied instead of pasted.",
                    .output = Used::Copy});
  rig.shared->emit({.phase = Phase::Cancelled, .message = "Too short. Hold the shortcut while you talk."});
  rig.shared->emit({.phase = Phase::Idle});
  using overlay::Pill;
  EXPECT_EQ(pill->drawn(),
            (std::vector<Pill>{
                {true, "listening", "Listening", std::nullopt, 0.25f},
                {true, "transcribing", "Transcribing", "Still finishing the last one.", std::nullopt},
                {true, "error", "Dictation failed", "Dictation could not transcribe that. Try again.", std::nullopt},
                {true, "done", "Pasted", std::nullopt, std::nullopt},
                {true, "done", "Copied", "A password field has focus, so the text was copied instead of pasted.",
                 std::nullopt},
                {true, "cancelled", "Cancelled", "Too short. Hold the shortcut while you talk.", std::nullopt},
                {false, "", "", std::nullopt, std::nullopt},
            }));
  // A level out of range is held to the meter's ends; an unreadable state
  // hides the pill.
  EXPECT_EQ(overlay::pill_for(R"({"phase":"listening","level":3.5,"message":null})").level, 1.0f);
  EXPECT_EQ(overlay::pill_for("not a state"), Pill{});
}

}  // namespace
}  // namespace corvane::dictation
