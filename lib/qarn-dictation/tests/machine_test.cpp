// The key machine's table: hold and toggle, the 250 ms threshold, the
// longest take, cancels, and outcomes of other takes ignored.
#include "qarn_dictation/machine.hpp"

#include <gtest/gtest.h>

namespace qarn_dictation::machine {
namespace {

using A = ActionKind;
using Actions = std::vector<Action>;

Actions started(std::uint64_t take) { return {{A::Start, take}, {A::ArmCancel}, {A::Prewarm}}; }
Actions stopped(std::uint64_t take) { return {{A::Stop, take}}; }

TEST(DictationKeyMachine, AFreshMachineIgnoresEverythingButAStart) {
  for (auto input : {Input::Release, Input::Cancel, Input::Tick, Input::CaptureFailed, Input::Transcribed,
                     Input::Failed, Input::Delivered}) {
    Machine m(Mode::Hold, 300'000);
    EXPECT_EQ(m.on(input, 0), Actions{}) << static_cast<int>(input);
    EXPECT_EQ(m.on(input, 1), Actions{}) << static_cast<int>(input);
    EXPECT_EQ(m.state(), State::Idle);
    EXPECT_EQ(m.take(), 0u);
  }
}

TEST(DictationKeyMachine, HoldReleaseStopsFrom250MsAndDiscardsSooner) {
  struct Case {
    std::uint64_t release_at;
    Actions expected;
    State state;
  };
  for (const auto& c : {Case{1249, {{A::Discard, 1, false}, {A::DisarmCancel}}, State::Idle},
                        Case{1250, stopped(1), State::Transcribing},
                        Case{900, {{A::Discard, 1, false}, {A::DisarmCancel}}, State::Idle}}) {
    Machine m(Mode::Hold, 300'000);
    EXPECT_EQ(m.on(Input::Press, 1000), started(1));
    EXPECT_EQ(m.on(Input::Release, c.release_at), c.expected) << c.release_at;
    EXPECT_EQ(m.state(), c.state) << c.release_at;
  }
}

TEST(DictationKeyMachine, ReleasesDoNotEndToggleModeOrATakeStartedByRequest) {
  Machine toggle(Mode::Toggle, 300'000);
  EXPECT_EQ(toggle.on(Input::Press, 0), started(1));
  EXPECT_EQ(toggle.on(Input::Release, 5000), Actions{});
  EXPECT_EQ(toggle.on(Input::Press, 6000), stopped(1));

  Machine hold(Mode::Hold, 300'000);
  EXPECT_EQ(hold.on(Input::Toggle, 0), started(1));
  EXPECT_EQ(hold.on(Input::Release, 5000), Actions{});
  EXPECT_EQ(hold.state(), State::Listening);
  EXPECT_EQ(hold.on(Input::Toggle, 6000), stopped(1));

  // A mode change applies to the take in progress.
  Machine changed(Mode::Hold, 300'000);
  EXPECT_EQ(changed.on(Input::Press, 0), started(1));
  changed.set_mode(Mode::Toggle, 300'000);
  EXPECT_EQ(changed.on(Input::Release, 5000), Actions{});
  EXPECT_EQ(changed.state(), State::Listening);
}

TEST(DictationKeyMachine, TheLongestTakeStopsOnATick) {
  Machine m(Mode::Hold, 10'000);
  EXPECT_EQ(m.on(Input::Press, 100), started(1));
  EXPECT_EQ(m.on(Input::Tick, 10'099), Actions{});
  EXPECT_EQ(m.on(Input::Tick, 10'100), stopped(1));

  // A maximum of 0 is 1 ms.
  Machine tiny(Mode::Hold, 0);
  EXPECT_EQ(tiny.max_ms(), 1u);
  EXPECT_EQ(tiny.on(Input::Press, 100), started(1));
  EXPECT_EQ(tiny.on(Input::Tick, 100), Actions{});
  EXPECT_EQ(tiny.on(Input::Tick, 101), stopped(1));
}

TEST(DictationKeyMachine, ATakeRunsToDeliveryWhileNewPressesAreBusy) {
  Machine m(Mode::Hold, 300'000);
  EXPECT_EQ(m.on(Input::Press, 0), started(1));
  EXPECT_EQ(m.on(Input::Release, 2000), stopped(1));
  EXPECT_EQ(m.on(Input::Press, 2100), Actions{{A::Busy}});
  EXPECT_EQ(m.on(Input::Release, 2200), Actions{});
  EXPECT_EQ(m.on(Input::Transcribed, 1), (Actions{{A::DisarmCancel}, {A::Deliver, 1}}));
  EXPECT_EQ(m.state(), State::Delivering);
  EXPECT_EQ(m.on(Input::Toggle, 2300), Actions{{A::Busy}});
  EXPECT_EQ(m.on(Input::Cancel, 0), Actions{}) << "a cancel is too late while delivering";
  EXPECT_EQ(m.on(Input::Delivered, 1), Actions{});
  EXPECT_EQ(m.state(), State::Idle);
  EXPECT_EQ(m.on(Input::Press, 3000), started(2));
}

TEST(DictationKeyMachine, CancelsAndFailuresEndTheTake) {
  Machine m(Mode::Hold, 300'000);
  EXPECT_EQ(m.on(Input::Press, 0), started(1));
  EXPECT_EQ(m.on(Input::Cancel, 0), (Actions{{A::Discard, 1, true}, {A::DisarmCancel}}));

  EXPECT_EQ(m.on(Input::Press, 10), started(2));
  EXPECT_EQ(m.on(Input::CaptureFailed, 1), Actions{}) << "another take's failure";
  EXPECT_EQ(m.on(Input::CaptureFailed, 2), Actions{{A::DisarmCancel}});
  EXPECT_EQ(m.state(), State::Idle);

  EXPECT_EQ(m.on(Input::Press, 20), started(3));
  EXPECT_EQ(m.on(Input::Press, 30), stopped(3));
  EXPECT_EQ(m.on(Input::Cancel, 0), (Actions{{A::CancelTranscription, 3}, {A::DisarmCancel}}));

  EXPECT_EQ(m.on(Input::Press, 40), started(4));
  EXPECT_EQ(m.on(Input::Press, 50), stopped(4));
  EXPECT_EQ(m.on(Input::Failed, 4), Actions{{A::DisarmCancel}});
  EXPECT_EQ(m.state(), State::Idle);
}

TEST(DictationKeyMachine, OutcomesOfAnotherTakeAreIgnored) {
  Machine m(Mode::Hold, 300'000);
  EXPECT_EQ(m.on(Input::Press, 1000), started(1));
  EXPECT_EQ(m.on(Input::Release, 1100), (Actions{{A::Discard, 1, false}, {A::DisarmCancel}}));
  EXPECT_EQ(m.on(Input::Press, 2000), started(2));
  EXPECT_EQ(m.on(Input::Release, 3000), stopped(2));
  EXPECT_EQ(m.on(Input::Transcribed, 1), Actions{});
  EXPECT_EQ(m.on(Input::Failed, 1), Actions{});
  EXPECT_EQ(m.state(), State::Transcribing);
  EXPECT_EQ(m.on(Input::Transcribed, 2), (Actions{{A::DisarmCancel}, {A::Deliver, 2}}));
  EXPECT_EQ(m.on(Input::Delivered, 1), Actions{});
  EXPECT_EQ(m.state(), State::Delivering);
  EXPECT_EQ(m.on(Input::Failed, 2), Actions{});
  EXPECT_EQ(m.state(), State::Idle);
}

TEST(DictationKeyMachine, AReleaseStampedBeforeTheStartCountsAsNoTime) {
  Machine m(Mode::Hold, 300'000);
  EXPECT_EQ(m.on(Input::Press, 2000), started(1));
  EXPECT_EQ(m.on(Input::Release, 1500), (Actions{{A::Discard, 1, false}, {A::DisarmCancel}}));
}

}  // namespace
}  // namespace qarn_dictation::machine
