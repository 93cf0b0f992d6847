#include "qarn_core/pipeline/gpu_wait.hpp"

#include <gtest/gtest.h>

#include "pipeline_async_support.hpp"
#include "pipeline_log_capture.hpp"

namespace qarn_core::pipeline::select {
namespace {

using namespace std::chrono_literals;
using gpu_guard::Busy;
using gpu_guard::Free;
using gpu_guard::GpuStatus;
using settings::EngineChoice;
using testing_support::ScriptedProbe;
using testing_support::VirtualClock;

struct Run {
  bool gpu = false;
  std::vector<std::chrono::nanoseconds> waits;
};

Run run_choose(std::shared_ptr<GpuProbe> probe, std::shared_ptr<VirtualClock> clock, EngineChoice choice,
               bool has_gpu) {
  Run run;
  WaitCallback on_wait = [&](std::chrono::nanoseconds waited, const GpuStatus&) { run.waits.push_back(waited); };
  auto result = block_on([&]() -> Awaitable<Result<bool>> {
    co_return co_await choose(probe, clock, on_wait, choice, has_gpu);
  }());
  run.gpu = result.value();
  return run;
}

TEST(GpuWait, NeverProbesWithoutAGpuEngineOrWithTheOnnxChoice) {
  for (auto [choice, has_gpu] : {std::pair{EngineChoice::Onnx, true}, std::pair{EngineChoice::Gpu, false}}) {
    auto probe = std::make_shared<ScriptedProbe>(std::vector<GpuStatus>{Free{}});
    EXPECT_FALSE(run_choose(probe, std::make_shared<VirtualClock>(), choice, has_gpu).gpu);
    EXPECT_EQ(probe->probes, 0u);
  }
}

TEST(GpuWait, FreeCardIsUsedAtOnce) {
  auto probe = std::make_shared<ScriptedProbe>(std::vector<GpuStatus>{Free{}});
  auto clock = std::make_shared<VirtualClock>();
  auto run = run_choose(probe, clock, EngineChoice::Auto, true);
  EXPECT_TRUE(run.gpu);
  EXPECT_TRUE(run.waits.empty());
  EXPECT_TRUE(clock->sleeps.empty());
}

TEST(GpuWait, AutoGivesUpOnAMissingCardAfterOneProbe) {
  auto probe = std::make_shared<SystemGpuProbe>();
  auto clock = std::make_shared<VirtualClock>();
  auto run = run_choose(probe, clock, EngineChoice::Auto, true);
  EXPECT_FALSE(run.gpu);
  EXPECT_TRUE(run.waits.empty());
  EXPECT_TRUE(clock->sleeps.empty());
}

TEST(GpuWait, GpuChoiceWaitsTwentyIntervalsForAMissingCardThenLogsAndUsesTheCpu) {
  testing_support::LogCapture log;
  auto probe = std::make_shared<ScriptedProbe>(std::vector<GpuStatus>{Busy{gpu_guard::NoGpu{}}});
  auto clock = std::make_shared<VirtualClock>();
  auto run = run_choose(probe, clock, EngineChoice::Gpu, true);
  EXPECT_FALSE(run.gpu);
  EXPECT_EQ(probe->probes, 21u);
  ASSERT_EQ(run.waits.size(), 20u);
  for (std::size_t i = 0; i < run.waits.size(); ++i) EXPECT_EQ(run.waits[i], std::chrono::seconds(60 * i));
  EXPECT_EQ(clock->sleeps, std::vector<std::chrono::nanoseconds>(20, 60s));
  EXPECT_TRUE(log.contains("GPU still busy after 1200s (Busy(NoGpu)); using the CPU engine"));
}

TEST(GpuWait, BusyCardThatFreesUpIsUsedAfterTwoWaits) {
  auto probe = std::make_shared<ScriptedProbe>(
      std::vector<GpuStatus>{Busy{gpu_guard::Game{"game.exe"}}, Busy{gpu_guard::Vram{512}}, Free{}});
  auto clock = std::make_shared<VirtualClock>();
  auto run = run_choose(probe, clock, EngineChoice::Auto, true);
  EXPECT_TRUE(run.gpu);
  EXPECT_EQ(run.waits.size(), 2u);
  EXPECT_EQ(clock->sleeps.size(), 2u);
}

TEST(GpuWait, CardFreeExactlyAtTheLimitWins) {
  auto clock = std::make_shared<VirtualClock>();
  // Free on the probe at 1200 s.
  std::vector<GpuStatus> script(20, Busy{gpu_guard::Fullscreen{}});
  script.push_back(Free{});
  auto at_limit = std::make_shared<ScriptedProbe>(script);
  EXPECT_TRUE(run_choose(at_limit, clock, EngineChoice::Gpu, true).gpu);
}

TEST(GpuStatus, DebugTextNamesTheReasonAndItsField) {
  EXPECT_EQ(gpu_guard::debug_text(GpuStatus{Free{}}), "Free");
  EXPECT_EQ(gpu_guard::debug_text(GpuStatus{Busy{gpu_guard::Vram{300}}}), "Busy(Vram { free_mb: 300 })");
  EXPECT_EQ(gpu_guard::debug_text(GpuStatus{Busy{gpu_guard::Game{"x.exe"}}}), "Busy(Game { exe: \"x.exe\" })");
}

}  // namespace
}  // namespace qarn_core::pipeline::select
