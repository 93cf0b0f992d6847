// What this computer can run: the processor's name, cores and SIMD features,
// the installed memory, the graphics cards with their own memory and the
// operating system. The recommendation decides from it which models suit the
// machine, and the models page shows it with a one-line summary. The probe is
// cheap (a few small files of /proc and /sys) and is not cached: it runs
// whenever the speech models in force are worked out or the page is built.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_support/enum_table.hpp"

namespace qarn_core::models::hardware {

enum class Os : std::uint8_t { Windows, Macos, Linux };
inline constexpr qarn_support::EnumTable<Os, 3> kOsTexts{
    "Os", {{Os::Windows, "windows"}, {Os::Macos, "macos"}, {Os::Linux, "linux"}}};

enum class GpuVendor : std::uint8_t { Nvidia, Amd, Intel, Apple, Other };
inline constexpr qarn_support::EnumTable<GpuVendor, 5> kGpuVendorTexts{"GpuVendor",
                                                                      {{GpuVendor::Nvidia, "nvidia"},
                                                                       {GpuVendor::Amd, "amd"},
                                                                       {GpuVendor::Intel, "intel"},
                                                                       {GpuVendor::Apple, "apple"},
                                                                       {GpuVendor::Other, "other"}}};

struct Gpu {
  std::string name;
  GpuVendor vendor = GpuVendor::Other;
  // The memory the card can use, in bytes; none when unknown.
  std::optional<std::uint64_t> vram;
  // Built into the main chip, sharing main memory.
  bool integrated = false;
  friend bool operator==(const Gpu&, const Gpu&) = default;
};

struct Cpu {
  // The processor's brand string, its words joined by single blanks.
  std::optional<std::string> name;
  // Logical processors this program may run on.
  std::uint32_t cores = 1;
  std::vector<std::string> features;
  friend bool operator==(const Cpu&, const Cpu&) = default;
};

struct Hardware {
  // Installed memory in bytes.
  std::optional<std::uint64_t> ram;
  // Free bytes on the volume of the models folder: the probe leaves it empty
  // and the caller fills it from the app's free-space probe.
  std::optional<std::uint64_t> free_disk;
  Cpu cpu;
  // Sorted by name, no name twice (`dedup`).
  std::vector<Gpu> gpus;
  Os os = Os::Linux;
  // Never measured yet.
  std::optional<bool> on_battery;

  // "16 cores, 32 GB memory, AMD graphics 1002:744c (16 GB)".
  std::string summary() const;
  friend bool operator==(const Hardware&, const Hardware&) = default;
};

// The models page's hardware block.
struct HardwareSummary {
  Os os = Os::Linux;
  Cpu cpu;
  std::optional<std::uint64_t> ram_bytes;
  std::vector<Gpu> gpus;
  std::optional<std::uint64_t> free_disk_bytes;
  std::optional<bool> on_battery;
  std::string summary;

  static HardwareSummary of(const Hardware& hardware);
  friend bool operator==(const HardwareSummary&, const HardwareSummary&) = default;
};

// The running computer. Never fails: what cannot be read stays empty or
// takes its fallback.
Hardware probe();
// The same with "/proc" and "/sys" read under `root` (a fixture tree in
// tests); the cores still come from this process's CPU affinity.
Hardware probe_at(const std::filesystem::path& root);

// Sorted by name (byte-wise), equal names by vram descending (unknown as 0),
// then only the first of each name kept: the one with the most memory.
std::vector<Gpu> dedup(std::vector<Gpu> gpus);

// Bytes as whole GiB rounded half up: how memory sizes are shown and
// compared.
std::uint64_t rounded_gib(std::uint64_t bytes);
// "16 GB", or "511 MB" when that rounds to 0 GiB.
std::string memory_text(std::uint64_t bytes);

}  // namespace qarn_core::models::hardware
