#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <fmt/core.h>

#include <thread>

#include "qarn_core/models/hardware.hpp"
#include "temp_dir.hpp"
#include "test_paths.hpp"

namespace qarn_core::models::hardware {
namespace models_hardware_test {

constexpr std::uint64_t kGiB = 1'073'741'824;

std::filesystem::path fixture(std::string_view name) {
  return qarn_test::source_dir() / "lib" / "qarn-core" / "tests" / "fixtures" / "hardware" / name;
}

Gpu gpu(std::string name, GpuVendor vendor, std::optional<std::uint64_t> vram, bool integrated = false) {
  return Gpu{std::move(name), vendor, vram, integrated};
}

Hardware machine(std::uint32_t cores, std::optional<std::uint64_t> ram, std::vector<Gpu> gpus) {
  Hardware h;
  h.cpu.cores = cores;
  h.ram = ram;
  h.gpus = std::move(gpus);
  return h;
}

TEST(HardwareProbe, ReadsAWorkstationFromItsProcAndSysFiles) {
  const Hardware h = probe_at(fixture("workstation"));
  EXPECT_EQ(h.cpu.name, "AMD Ryzen 9 7950X 16-Core Processor");
  EXPECT_EQ(h.cpu.features,
            (std::vector<std::string>{"sse2", "ssse3", "sse4_1", "sse4_2", "avx", "avx2", "fma", "avx512f"}));
  EXPECT_EQ(h.ram, 65699060ull * 1024);
  // Connectors, render nodes and a frame buffer without a PCI vendor are no
  // cards; only the amdgpu card tells its memory.
  EXPECT_EQ(h.gpus, (std::vector<Gpu>{gpu("AMD graphics 1002:744c", GpuVendor::Amd, 25753026560ull),
                                      gpu("Intel graphics 8086:7d55", GpuVendor::Intel, std::nullopt, true),
                                      gpu("NVIDIA graphics 10de:2684", GpuVendor::Nvidia, std::nullopt)}));
  EXPECT_EQ(h.os, Os::Linux);
  EXPECT_EQ(h.on_battery, std::nullopt);
  EXPECT_EQ(h.free_disk, std::nullopt);
  EXPECT_GE(h.cpu.cores, 1u);
  EXPECT_EQ(h.summary(), fmt::format("{} cores, 63 GB memory, AMD graphics 1002:744c (24 GB)", h.cpu.cores));
}

TEST(HardwareProbe, ReadsAnArmBoardWithoutNameOrCards) {
  const Hardware h = probe_at(fixture("arm-board"));
  EXPECT_EQ(h.cpu.name, std::nullopt);
  EXPECT_EQ(h.cpu.features, (std::vector<std::string>{"neon", "sve"}));
  EXPECT_EQ(h.ram, 3891520ull * 1024);
  EXPECT_TRUE(h.gpus.empty());
  EXPECT_TRUE(h.summary().ends_with(", 4 GB memory, no graphics card found")) << h.summary();

  qarn_test::TempDir empty;
  const Hardware nothing = probe_at(empty.path());
  EXPECT_EQ(nothing.cpu.name, std::nullopt);
  EXPECT_TRUE(nothing.cpu.features.empty());
  EXPECT_EQ(nothing.ram, std::nullopt);
  EXPECT_TRUE(nothing.gpus.empty());
}

// As `taskset -c N` would start the program: the probe counts the processors
// this thread may run on, and reads this computer's memory.
TEST(HardwareProbe, TheRunningSystemUnderOneProcessor) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  int first = 0;
  while (first < CPU_SETSIZE && !CPU_ISSET(first, &allowed)) ++first;
  ASSERT_LT(first, CPU_SETSIZE);

  Hardware h;
  std::thread pinned([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (::pthread_setaffinity_np(::pthread_self(), sizeof one, &one) == 0) h = probe();
  });
  pinned.join();
  EXPECT_EQ(h.cpu.cores, 1u);
  EXPECT_EQ(h.os, Os::Linux);
  // /proc/meminfo's MemTotal and the kernel's page count are the same figure.
  const auto pages = static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES));
  const auto page_size = static_cast<std::uint64_t>(::sysconf(_SC_PAGE_SIZE));
  EXPECT_EQ(h.ram, pages * page_size);
  EXPECT_TRUE(h.summary().starts_with("1 core, ")) << h.summary();
}

TEST(HardwareSummaryText, NamesCoresMemoryAndTheBestCard) {
  struct Case {
    Hardware hardware;
    std::string expected;
  };
  const Case cases[] = {
      {machine(10, 16 * kGiB, {gpu("Apple M4", GpuVendor::Apple, 16 * kGiB, true)}), "10 cores, 16 GB memory, Apple M4"},
      {machine(1, 17716740096, {}), "1 core, 17 GB memory, no graphics card found"},
      {machine(2, 536870911, {}), "2 cores, 511 MB memory, no graphics card found"},
      {machine(4, std::nullopt, {gpu("Intel graphics", GpuVendor::Intel, std::nullopt, true)}),
       "4 cores, Intel graphics (built-in graphics)"},
      // The discrete card with the most memory; the later one on a tie.
      {machine(8, 32 * kGiB,
               {gpu("A", GpuVendor::Intel, std::nullopt, true), gpu("B", GpuVendor::Amd, 8 * kGiB),
                gpu("C", GpuVendor::Amd, 12 * kGiB), gpu("D", GpuVendor::Nvidia, 12 * kGiB)}),
       "8 cores, 32 GB memory, D (12 GB)"},
      {machine(8, 32 * kGiB, {gpu("NVIDIA graphics", GpuVendor::Nvidia, std::nullopt)}),
       "8 cores, 32 GB memory, NVIDIA graphics"},
      {machine(8, 32 * kGiB, {gpu("Small", GpuVendor::Other, 300'000'000)}), "8 cores, 32 GB memory, Small (286 MB)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.hardware.summary(), c.expected);

  const auto summary = HardwareSummary::of(cases[0].hardware);
  EXPECT_EQ(summary.summary, cases[0].expected);
  EXPECT_EQ(summary.os, Os::Linux);
  EXPECT_EQ(summary.on_battery, std::nullopt);
  EXPECT_EQ(summary.ram_bytes, 16 * kGiB);
}

TEST(HardwareDedup, KeepsTheLargestOfEachNameInNameOrder) {
  const auto kept = dedup({gpu("Card", GpuVendor::Nvidia, 8 * kGiB), gpu("Car", GpuVendor::Amd, std::nullopt),
                           gpu("Card", GpuVendor::Nvidia, 12 * kGiB), gpu("Card", GpuVendor::Nvidia, std::nullopt)});
  EXPECT_EQ(kept, (std::vector<Gpu>{gpu("Car", GpuVendor::Amd, std::nullopt),
                                    gpu("Card", GpuVendor::Nvidia, 12 * kGiB)}));
}

}  // namespace models_hardware_test
}  // namespace qarn_core::models::hardware
