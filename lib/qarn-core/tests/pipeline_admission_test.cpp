#include "qarn_core/pipeline/admission.hpp"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace qarn_core::pipeline::admission {
namespace {

TEST(AdmissionGate, RefusesJobsWhileInstallingAndAdmitsAfterTheBarrierGoes) {
  auto gate = Admission::create();
  auto barrier = gate->enter_install();
  ASSERT_TRUE(barrier.has_value());
  EXPECT_FALSE(gate->admit().has_value());
  EXPECT_FALSE(gate->busy());
  EXPECT_TRUE(gate->installing());
  { auto gone = std::move(*barrier); }
  EXPECT_FALSE(gate->installing());
  EXPECT_TRUE(gate->admit().has_value());
}

TEST(AdmissionGate, RefusesAnInstallWhileAJobHoldsTheGate) {
  auto gate = Admission::create();
  auto hold = gate->admit();
  ASSERT_TRUE(hold.has_value());
  auto refused = gate->enter_install();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), InstallRefusal::JobsRunning);
  hold.reset();
  EXPECT_FALSE(gate->busy());
  EXPECT_TRUE(gate->enter_install().has_value());
}

TEST(AdmissionGate, SecondInstallIsRefusedAsAlreadyInstallingEvenWithCountedJobs) {
  auto barrier = global()->enter_install();
  ASSERT_TRUE(barrier.has_value());
  auto promised = JobHold::counted();  // promised work is counted during an install
  EXPECT_TRUE(busy());
  EXPECT_FALSE(JobHold::admit().has_value());
  auto second = global()->enter_install();
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), InstallRefusal::AlreadyInstalling);
  EXPECT_EQ(Installing{}.message(), "An update is installing, try again in a minute.");
}

TEST(AdmissionGate, ManyThreadsAdmittingAndDroppingEndIdle) {
  auto gate = Admission::create();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([gate] {
      for (int i = 0; i < 1000; ++i) {
        auto hold = gate->admit();
        auto moved = std::move(hold);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(gate->busy());
  EXPECT_TRUE(gate->enter_install().has_value());
}

}  // namespace
}  // namespace qarn_core::pipeline::admission
