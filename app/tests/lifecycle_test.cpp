// The end of the program's life and the shell's recording actions, on a
// recorder over a scripted backend: quit and the shut-down run twice at
// once, SIGTERM once and again, sleep while recording, idle or stopping, and
// the recording toggle.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app_test_support.hpp"
#include "corvane/desktop/tray_macos.hpp"
#include "corvane/main.hpp"
#include "corvane/shell/power.hpp"
#include "corvane/shell/state.hpp"
#include "recorder_test_support.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::MemoryLog;
using testing::RecordingApp;

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

struct Shell : testing::RecorderShell {
  std::string start() {
    auto started = rig.rec->start_tracked(recorder::Source::zoom);
    EXPECT_EQ(started.kind, recorder::StartOutcome::Kind::Started) << started.text;
    return started.text;
  }
  std::size_t errors_saying(std::string_view sentence) const {
    std::size_t n = 0;
    for (const auto& [name, payload] : app.events())
      if (name == "app://error" && payload.find(sentence) != std::string::npos) ++n;
    return n;
  }
};

TEST(ShutDown, TwoAtOnceStopTheRecordingOnceAndBothWaitForIt) {
  auto& log = MemoryLog::install();
  Shell shell;
  const std::string id = shell.start();
  std::promise<void> release;
  shell.rig.backend->capture->stop_gate = release.get_future().share();

  auto first = std::async(std::launch::async, [&] { shut_down(shell.app); });
  ASSERT_TRUE(eventually([&] { return shell.rig.rec->state() == recorder::RecState::Stopping; }));
  auto second = std::async(std::launch::async, [&] { shut_down(shell.app); });
  EXPECT_EQ(second.wait_for(100ms), std::future_status::timeout) << "the second shut-down did not wait";
  release.set_value();
  first.get();
  second.get();

  EXPECT_EQ(shell.rig.backend->finished.size(), 1u);
  EXPECT_EQ(shell.rig.backend->processed_ids(), std::vector<std::string>{id});
  EXPECT_EQ(shell.rig.rec->state(), recorder::RecState::Idle);
  EXPECT_TRUE(log.matching("stop on quit").empty());
  EXPECT_TRUE(log.matching("did not finish in time").empty());
}

TEST(ShutDown, WithoutTheSharedStateItHasNothingToStop) {
  RecordingApp app;
  shut_down(app);
  quit(app);
  EXPECT_TRUE(eventually([&] { return app.exit_code() == 0; }));
}

TEST(Sigterm, TheFirstQuitsAndLaterOnesOnlyLog) {
  auto& log = MemoryLog::install();
  Shell shell;
  shell.start();
  tray_macos::quit_on_sigterm(shell.app);
  shell.app.deliver_sigterm();
  shell.app.deliver_sigterm();
  shell.app.deliver_sigterm();
  ASSERT_TRUE(eventually([&] { return shell.app.exit_code() == 0; }));
  EXPECT_EQ(log.matching("SIGTERM: quitting the normal way").size(), 1u);
  EXPECT_EQ(log.matching("SIGTERM again: already quitting").size(), 2u);
  EXPECT_EQ(shell.rig.backend->finished.size(), 1u);
}

TEST(Sleep, WhileRecordingTheCaptureStopsAtOnceAndThePageHearsWhy) {
  auto& log = MemoryLog::install();
  Shell shell;
  const std::string id = shell.start();
  ASSERT_TRUE(power::watch_suspend(shell.app));
  shell.app.go_to_sleep();
  // The capture was told before the sleep handler returned.
  EXPECT_EQ(shell.rig.backend->capture->stop_requests.load(), 1);
  ASSERT_TRUE(eventually([&] { return shell.errors_saying(power::kStoppedForSleep) == 1; }));
  EXPECT_EQ(shell.rig.rec->state(), recorder::RecState::Idle);
  EXPECT_EQ(shell.rig.backend->processed_ids(), std::vector<std::string>{id});
  EXPECT_EQ(log.matching("system suspend: stopping the recording").size(), 1u);
  shell.app.wake();
  EXPECT_EQ(log.matching("system sleep: Linux woke up").size(), 1u);
}

TEST(Sleep, WhileIdleOrStoppingNothingHappens) {
  Shell shell;
  ASSERT_TRUE(power::watch_suspend(shell.app));
  shell.app.go_to_sleep();

  shell.start();
  std::promise<void> release;
  shell.rig.backend->capture->stop_gate = release.get_future().share();
  auto stopping = std::async(std::launch::async, [&] { return shell.rig.rec->stop(); });
  ASSERT_TRUE(eventually([&] { return shell.rig.rec->state() == recorder::RecState::Stopping; }));
  shell.app.go_to_sleep();
  release.set_value();
  EXPECT_TRUE(stopping.get().has_value());
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(shell.rig.backend->capture->stop_requests.load(), 0);
  EXPECT_EQ(shell.errors_saying(power::kStoppedForSleep), 0u);
}

TEST(ToggleRecording, StartsWhenIdleStopsWhenRecordingAndTellsThePageOfARefusal) {
  auto& log = MemoryLog::install();
  Shell shell;
  toggle_recording(shell.app);
  ASSERT_TRUE(eventually([&] { return shell.rig.rec->state() == recorder::RecState::Recording; }));
  EXPECT_EQ(shell.rig.backend->sources, std::vector<recorder::Source>{recorder::Source::unknown});
  toggle_recording(shell.app);
  ASSERT_TRUE(eventually([&] { return shell.rig.backend->processed_ids().size() == 1u; }));

  shell.rig.set_installing(true);
  toggle_recording(shell.app);
  ASSERT_TRUE(eventually([&] { return shell.errors_saying(recorder::kUpdateInstalling) == 1; }));
  EXPECT_EQ(log.matching(std::string("toggle recording: ") + std::string(recorder::kUpdateInstalling)).size(), 1u);
  EXPECT_EQ(shell.rig.rec->state(), recorder::RecState::Idle);
}

TEST(MainWindowClose, TellsOfARecordingStillRunningAndNothingWhileIdle) {
  auto& log = MemoryLog::install();
  Shell shell;
  main_window_closed(shell.app);
  EXPECT_TRUE(log.matching("Still recording").empty());
  shell.start();
  main_window_closed(shell.app);
  EXPECT_EQ(log.matching("Orvek: Still recording").size(), 1u);
  EXPECT_EQ(shell.rig.rec->state(), recorder::RecState::Recording);
}

}  // namespace
}  // namespace corvane
