// Dictation's shared state: the payload of "dictation://state" with every key
// in its order, the numbering of emitted payloads, when dictation counts as
// busy and which of its models are missing.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <fstream>

#include "app_test_support.hpp"
#include "corvane/dictation/start.hpp"
#include "corvane/runtime.hpp"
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

}  // namespace
}  // namespace corvane::dictation
