// The App Nap guard over a recording fake of the desktop's layer: one
// activity from the start of a recording until processing has ended, only
// the two changes logged, and a microphone lent to voice enrolment not
// counting as busy.
#include <gtest/gtest.h>

#include "app_test_support.hpp"
#include "corvane/shell/app_nap.hpp"
#include "qarn_core/pipeline/admission.hpp"
#include "recorder_test_support.hpp"

namespace corvane {
namespace app_nap_test {

using testing::MemoryLog;
using testing::RecorderShell;
using testing::RecordingApp;

struct CountingNap final : app_nap::NapLayer {
  struct Held final : app_nap::Activity {
    int& live;
    explicit Held(int& counter) : live(counter) { ++live; }
    ~Held() override { --live; }
  };
  int begun = 0;
  int live = 0;
  std::string reason;
  std::uint64_t options = 0;

  std::unique_ptr<app_nap::Activity> begin(std::string_view why, std::uint64_t with) override {
    ++begun;
    reason = why;
    options = with;
    return std::make_unique<Held>(live);
  }
};

TEST(AppNapGuard, HoldsOneActivityFromTheStartOfARecordingUntilProcessingEnds) {
  auto& log = MemoryLog::install();
  RecorderShell shell;
  auto& [rig, app] = shell;
  auto nap = std::make_shared<CountingNap>();
  app_nap::Guard guard(nap);
  auto check = [&] { guard.check(app_nap::busy(app)); };

  check();
  {
    auto lent = recorder::Recorder::reserve_mic(rig.rec);
    ASSERT_TRUE(lent);
    check();
    EXPECT_EQ(nap->begun, 0) << "a microphone lent to voice enrolment is not a recording";
  }
  ASSERT_EQ(rig.rec->start_tracked(recorder::Source::unknown).kind, recorder::StartOutcome::Kind::Started);
  check();
  check();
  {
    // The recording stopped and its meeting is being processed.
    auto processing = qarn_core::pipeline::admission::JobHold::counted();
    ASSERT_TRUE(rig.rec->stop());
    check();
    EXPECT_EQ(nap->live, 1);
  }
  check();
  check();

  EXPECT_EQ(nap->begun, 1);
  EXPECT_EQ(nap->live, 0);
  EXPECT_EQ(nap->reason, "Orvek is recording or transcribing a meeting");
  EXPECT_EQ(nap->options, 0xEFFFFFu);
  EXPECT_EQ(log.matching("App Nap: held off while recording or transcribing").size(), 1u);
  EXPECT_EQ(log.matching("App Nap: allowed again (idle)").size(), 1u);
  EXPECT_EQ(log.matching("App Nap").size(), 2u);
}

TEST(AppNapGuard, WithoutTheSharedStateOnlyProcessingCountsAndTheLoopChecksAtOnce) {
  RecordingApp app;
  auto nap = std::make_shared<CountingNap>();
  app_nap::Guard guard(nap);
  int pauses = 0;
  auto processing = qarn_core::pipeline::admission::JobHold::counted();
  app_nap::run(app, guard, [&] { return ++pauses < 1; });
  EXPECT_EQ(nap->live, 1);
}

}  // namespace app_nap_test
}  // namespace corvane
